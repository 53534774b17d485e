// Bounds the HTTP server puts on what a client may send and how long it may
// take, so that no client can make the server hold unbounded memory or a
// connection forever. Exceeding one gets the status named beside it and the
// connection closed.
#pragma once

#include <QtGlobal>

struct CHttpLimits
{
    // Request target, in bytes (414).
    int m_MaxUrlLength = 16 * 1024;
    // Names and values of all header lines of one request together (431).
    // With the URL limit this stays below the parser's own 80 KiB ceiling.
    int m_MaxHeaderBytes = 48 * 1024;
    // Header lines of one request (431).
    int m_MaxHeaderCount = 100;
    // Body of one request; -1 means no limit, since bodies are handed on
    // piece by piece and uploads of whole files stream through here. A
    // handler can set its own for its request (413).
    qint64 m_MaxBodySize = -1;
    // What a request keeps in memory when its handler collects the whole body
    // without naming a bound (413).
    qint64 m_MaxCollectSize = 64 * 1024 * 1024;
    // From the moment a connection waits for a request until its head is
    // complete, TLS handshake included. The time counts from the start,
    // however the bytes trickle in: a client that sends a byte now and then
    // gets 408 all the same. A keep-alive connection that stays idle this
    // long is closed quietly.
    int m_HeadTimeoutMs = 30000;
    // While a body is read, or a response waits to be taken by the client:
    // the longest time without progress (408 while reading).
    int m_IdleTimeoutMs = 60000;
    // A body must keep up an average of this many bytes per second: counted
    // from the end of its head, it may at any moment have taken
    // m_BodyGraceMs plus one second for every m_MinBodyRate bytes received
    // so far. A slower one gets 408 and the connection closed, so a body
    // trickled in cannot hold a connection for ever. 0 turns the rate off
    // (the idle time-out still applies).
    qint64 m_MinBodyRate = 8 * 1024;
    int m_BodyGraceMs = 10000;
    // The milliseconds a transfer may have taken for the bytes it moved at
    // the least average rate (bytes per second, above 0), without overflow.
    static qint64 earnedMs(qint64 bytes, qint64 rate) { return bytes / rate * 1000 + bytes % rate * 1000 / rate; }
    // Unsent response bytes of a connection above which its next pipelined
    // request waits until the client has read them; a client that sends
    // requests and never reads the answers holds no more than this (plus one
    // answer) in memory.
    qint64 m_MaxPendingOutput = 64 * 1024;
    // What a long-lived stream (CHttpServerResponse::setStreaming) may hold
    // unsent for its client: a client that has more than this waiting when
    // the next piece is written is dropped. How long it may go without
    // taking anything is the idle time-out.
    qint64 m_MaxStreamBacklog = 256 * 1024;
    // What all long-lived streams of the program (these streams and the
    // WebSockets of the event server) may hold unsent together: past it the
    // streams holding most are dropped first until the rest fit
    // (CHttpStreamBudget). Without it a crowd of clients that each stay just
    // under their own bound would hold that bound many times over.
    qint64 m_MaxStreamBacklogTotal = 32 * 1024 * 1024;
    // The system's send buffer of a long-lived stream's socket (the system
    // doubles it for its own book-keeping). Left to itself the system grows
    // it up to megabytes for a client that takes nothing, and every byte
    // copied into it costs the serving thread as much as a byte delivered:
    // a crowd of such clients would hold the thread copying for seconds.
    // What does not fit stays here, counted against the bounds above.
    int m_StreamSendBuffer = 64 * 1024;
    // Open connections per server. When all are taken, the one that has been
    // waiting longest for a request head is dropped for the newcomer; when
    // every connection is busy with a request, the newcomer is closed.
    int m_MaxConnections = 256;
};
