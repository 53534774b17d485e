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
    // complete, TLS handshake included; a keep-alive connection that stays
    // idle this long is closed (408 when part of a head had arrived).
    int m_HeadTimeoutMs = 30000;
    // While a body is read, or a response waits to be taken by the client:
    // the longest time without progress (408 while reading).
    int m_IdleTimeoutMs = 60000;
    // Open connections per server; further ones are closed at once.
    int m_MaxConnections = 256;
};
