// What the tests that drive a running `keldarine webgui` from outside share:
// the registration stand-in with the accounts they log in with, apache as
// the WebDAV server, the distributor file signed with the test key that
// points the programs at the stand-in, programs started with an API port of
// their own, and the python script that plays the user, run while the
// programs' output keeps being read.
#pragma once

#include "support/CKeldarineWorld.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CRegStandIn.h"
#include "support/CTestSettings.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class CWebGuiStage
{
public:
    // The exit status of a script that found something it needs missing.
    static constexpr int c_SkipExit = 77;

    // Loads the settings (the constants the stand-in shares with the
    // program, and the salt of the password digest) and starts the
    // registration stand-in; false with the reason in error().
    bool start();
    // An activated account the programs can log in with.
    bool addAccount(const QString& user, const QString& password);
    // Starts apache with Basic authentication; false with the reason in
    // error() (apache2 may be missing).
    bool startDav(const QByteArray& user, const QByteArray& password);
    CApacheDav& dav() { return m_Dav; }
    // Starts the host stand-in telling this version, whose encrypted create
    // and ping take the server password, with a TLS port (its certificate
    // made now) beside the plain one, and a poll interval as short as the
    // programs take; false with the reason in error().
    bool startHost(const QString& version, const QString& serverPassword);
    CHostStandIn& host() { return m_Host; }
    CRegStandIn& registration() { return m_Registration; }
    QString error() const { return m_Error; }

    // A line ("key=value") the distributor file gives every program started
    // from now on: the settings only the distributor may set.
    void addDistributorLine(const QByteArray& line) { m_DistributorLines += line + '\n'; }
    // The distributor file's text (unsigned) that points a program at the
    // stand-in, with the lines added.
    QByteArray distributor() const { return m_Registration.distributorLines() + m_DistributorLines; }
    // Gives the world the signed distributor file and starts `keldarine
    // webgui` in it as scripts/run.sh does (without "autostart", whose delay
    // would keep the Spaces' tasks waiting for a minute), on an API port
    // whose neighbour, for the WebSocket events, is free as well. Null with
    // the reason in error() when it did not come up. `arguments` go after
    // the program's own (a start with a recovery asked for).
    QProcess* startProgram(CKeldarineWorld& world, quint16& port, const QStringList& arguments = QStringList());
    // The same in two steps, so that several programs come up side by side:
    // launchProgram() starts one and returns at once (null with the reason
    // in error() when it could not), awaitProgram() waits until it has
    // started its background tasks (false with the reason in error()). A
    // port of the pair may be taken by another program before this one
    // binds it: the program is then started again on another pair, up to
    // three times, and `program` and `port` are the new run's.
    QProcess* launchProgram(CKeldarineWorld& world, quint16& port, const QStringList& arguments = QStringList());
    bool awaitProgram(CKeldarineWorld& world, QProcess*& program, quint16& port);

    struct CScriptRun
    {
        bool finished = false;   // false: killed at the time limit
        int exitCode = -1;       // -1 after a crash
        QString output;
    };
    // Runs a python script to its end or the time limit, its output echoed
    // as it comes; the event loop runs meanwhile, so the programs' output
    // never stalls on a full pipe.
    static CScriptRun runScript(const QString& script, const QProcessEnvironment& environment, int timeoutMs);
    // The same, for a script that asks this side to act on the programs or
    // servers midway (kill one, stop apache): a line "@@ <command>" of its
    // output is handed to `answer` (outside the output's slot, so the answer
    // may run an event loop of its own), and what it returns goes to the
    // script's standard input as one line.
    using CAnswer = std::function<QByteArray(const QString& command)>;
    static CScriptRun runScript(const QString& script, const QProcessEnvironment& environment, int timeoutMs,
                                const CAnswer& answer);
    // The environment for a script: the caller's, without what belongs to
    // the sanitized programs only.
    static QProcessEnvironment scriptEnvironment();

    // What a program warned of and how its log ends: what tells most about a
    // failed run.
    static QString complaints(CKeldarineWorld& world, QProcess* program);

private:
    // How many starts the world's logs held when a program was launched.
    QHash<QProcess*, int> m_StartsBefore;
    // The arguments each launched program was given beyond its own, for a
    // launch again on another port pair.
    QHash<QProcess*, QStringList> m_Arguments;
    CTestSettings m_Settings;
    CRegStandIn m_Registration;
    CApacheDav m_Dav;
    CHostStandIn m_Host;
    QByteArray m_DistributorLines;
    QSet<quint16> m_LaunchedPorts;
    QString m_Error;
};
