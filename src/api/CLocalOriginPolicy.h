// Who may talk to the local server. It listens on the loopback address (or on
// all addresses of this machine), and every web page the user opens can send
// requests to it; these checks keep such pages from reading its answers or
// acting through it:
//  - the Host header must name this server (defeats DNS rebinding, where a
//    foreign name is made to resolve to 127.0.0.1);
//  - cross-origin headers go only to the server's own origins;
//  - requests that change something must not come from a foreign page.
// The WebSocket event server applies the same checks to its handshake, on its
// own port.
#pragma once

#include <QByteArray>
#include <QHostAddress>

class CLocalOriginPolicy
{
public:
    // The server the checks are made for: the address it listens on (Any,
    // AnyIPv4 or AnyIPv6 for all addresses), its bound port and whether it
    // speaks TLS.
    CLocalOriginPolicy(const QHostAddress& listenAddress, quint16 port, bool secure);

    // The Host header names "localhost", a loopback literal, the listen
    // address or (listening on all addresses) a literal address of this
    // machine, with the bound port (a missing port counts as the scheme's
    // default). Names other than "localhost" are never resolved.
    bool isAllowedHost(const QByteArray& hostHeader) const;
    // An origin ("scheme://host[:port]") under which a page of this server
    // itself is loaded: the server's scheme and an allowed host and port.
    bool isOwnOrigin(const QByteArray& origin) const;
    // A Referer whose origin is one of the server's own.
    bool isOwnReferer(const QByteArray& referer) const;
    // Whether a request may act, judged by its method and the Origin,
    // Referer and Content-Type headers: GET, HEAD and OPTIONS always may;
    // other methods not with a foreign Origin; a POST without Origin needs
    // an own Referer or a content type that no HTML form can send.
    bool isCrossSiteRequestAllowed(const QByteArray& method, const QByteArray& origin, const QByteArray& referer,
                                   const QByteArray& contentType) const;

    // The content types an HTML form (or a "simple" cross-site request) can
    // send without the browser asking the server first.
    static bool isFormContentType(const QByteArray& contentType);

private:
    bool isAllowedHostAndPort(const QString& host, quint16 port) const;
    bool isThisMachine(const QHostAddress& address) const;

    QHostAddress m_ListenAddress;
    quint16 m_Port = 0;
    bool m_Secure = false;
};
