// The WebDAV stand-in for tests: tests/servers/webdav/webdavstandin.py (python3
// standard library only) run as a child process on a free port of 127.0.0.1
// (see CStandInProcess). It serves a folder of its own at "/" and answers, on
// request, the way some WebDAV servers do and apache does not: 207 for a
// missing folder, HEAD without Content-Length, Range ignored, 200 for a new
// file, MOVE over an existing file despite "Overwrite: F", redirects, a
// deleted file still listed for some seconds, a pause inside MOVE between its
// check and its rename, LOCK refused with 405, and a status for the next k
// requests. Below a chosen path prefix it answers like an attacker (knob
// "hostile": a huge body, a trickle, a gzip bomb, a UTF-16 listing, any
// status). Its request log carries a monotonic time per request.
#pragma once

#include "support/CStandInProcess.h"

#include <QJsonObject>

class CWebDavStandIn : public CStandInProcess
{
public:
    bool start();
    // The folder served at "/".
    QString root() const;
    // "http://127.0.0.1:<port>/" + path.
    QUrl davUrl(const QString& path = QString()) const { return url(QStringLiteral("/") + path); }

    // Sets the named knobs (see the script); false when refused.
    bool configure(const QJsonObject& knobs) const;
    // The next count requests matching method (empty: any) and the path
    // prefix (empty: any) are answered with status.
    bool addFault(int status, int count, const QString& method = QString(), const QString& path = QString()) const;

    static QString scriptPath();
};
