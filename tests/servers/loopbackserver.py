"""The HTTP server both test stand-ins listen with: 127.0.0.1 only, one
thread per connection, TLS when given a context (handshake on first read,
so a client that never speaks cannot hold the accepting thread). Closing
does not wait for the connection threads: a client that holds its
connection open (or never finishes its TLS handshake) would keep a stopping
stand-in alive; they are daemon threads and end with the process."""

import http.server


class LoopbackServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, port, handler, standin, tls_context=None, verbose=False):
        super().__init__(("127.0.0.1", port), handler)
        self.standin = standin
        self.tls = tls_context is not None
        self.verbose = verbose
        if tls_context is not None:
            self.socket = tls_context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)
