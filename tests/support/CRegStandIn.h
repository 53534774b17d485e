// A registration server and the operator's services on 127.0.0.1 for tests:
// the stand-in script tests/servers/reg/regstandin.py run as a child process
// (see CStandInProcess). start() writes its config file from the client's
// settings (the key store's pass phrase and integrity constant, the form-B
// authorisation code) before it starts it. The protocol it speaks is docs/protocols/
// registration-service.md; the control requests under "/_standin/" make
// accounts and devices, read issued secrets, set what replies carry and add
// fault rules.
//
#pragma once

#include "support/CStandInProcess.h"

class CRegStandIn : public CStandInProcess
{
public:
    struct COptions
    {
        QString name = QStringLiteral("TestReg");
        QString seed;               // empty: fresh secrets and server key every run
        bool tls = false;           // a second port with a certificate made now
        QString stateDir;           // empty: a temporary folder of its own
    };

    bool start(const COptions& options);
    bool start() { return start(COptions()); }
    QString name() const { return m_Name; }
    QUrl regServerUrl(bool tls = false) const { return url(QStringLiteral("/vxas/kl2as/reg/"), tls); }
    QUrl pingUrl(bool tls = false) const { return url(QStringLiteral("/ping.xml"), tls); }
    // The lines of a distributor file that point a client at this stand-in,
    // with the operator's authorisation code it accepts.
    QByteArray distributorLines() const
    {
        return "code=acme\nreg-server-name=" + name().toUtf8() + "\nreg-server-url=" +
               regServerUrl().toString().toUtf8() + "\nping-url=" + pingUrl().toString().toUtf8() +
               "\nreg-authorization-code=" + authorizationCode() + "\n";
    }

    // The form-B code the stand-in accepts, a fixed test value; test
    // distributor files carry it as "reg-authorization-code".
    static QByteArray authorizationCode();

    // Adds one fault rule (docs: "Fault rules"); false when refused.
    bool addFault(const QJsonObject& rule) const;
    // Requests held by a "hold" rule right now; waits (polling control, up to
    // timeoutMs) until at least count are held.
    int heldRequests() const;
    bool waitForHeld(int count, int timeoutMs = 60000) const;
    // Answers every held request.
    void releaseHeld() const;

    static QString scriptPath();

private:
    bool writeConfig(const QString& path) const;

    QString m_Name;
};
