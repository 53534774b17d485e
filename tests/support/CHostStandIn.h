// A host server on 127.0.0.1 for tests: the stand-in script
// tests/servers/host/hoststandin.py run as a child process (see
// CStandInProcess). Its state (Spaces, log pages, blobs, the request log)
// survives a restart on the same folder. The protocols it speaks are written
// down in docs/protocols/; the control requests under "/_standin/" set up
// Spaces, versions, clocks and fault rules.
#pragma once

#include "support/CStandInProcess.h"

class CHostStandIn : public CStandInProcess
{
public:
    struct COptions
    {
        QString version = QStringLiteral("3.7.5");
        QString base = QStringLiteral("/base");
        QString klpPassword;        // empty: the server refuses encrypted creates
        bool tls = false;           // a second port with a certificate made now
        QString stateDir;           // empty: a temporary folder of its own
    };

    bool start(const COptions& options);
    bool start() { return start(COptions()); }

    bool createSpace(const QString& id, const QString& password) const;
    // Holds back every reply to these ZODa3 commands (such as "modisnap")
    // that long, until the fault rules are cleared.
    bool delayCommands(const QStringList& commands, double seconds) const;

    static QString scriptPath();
};
