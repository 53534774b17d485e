// What the tests of two whole programs share: a program as the test starts
// and ends it, and the server the driver adds on A.
#pragma once

#include "app/WebGuiStage.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CUserDataCrypter.h"
#include "misc/CPath.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <initializer_list>

struct CProgram
{
    CKeldarineWorld world;
    QProcess* process = nullptr;
    quint16 port = 0;
    // How failures name it ("A", "B").
    QString name = QString();
};

// Starts both programs side by side: each one's start-up costs as much as
// the other's, so neither waits for the other to come up.
inline void startPrograms(CWebGuiStage& stage, CProgram& a, CProgram& b)
{
    a.name = QStringLiteral("A");
    b.name = QStringLiteral("B");
    a.process = stage.launchProgram(a.world, a.port);
    ASSERT_NE(a.process, nullptr) << stage.error().toStdString();
    b.process = stage.launchProgram(b.world, b.port);
    ASSERT_NE(b.process, nullptr) << stage.error().toStdString();
    ASSERT_TRUE(stage.awaitProgram(a.world, a.process, a.port)) << stage.error().toStdString();
    ASSERT_TRUE(stage.awaitProgram(b.world, b.process, b.port)) << stage.error().toStdString();
}

// Asks each running program to shut down, all of them before waiting for
// the first, and checks that each ended cleanly. A sanitized program's end
// (its leak check included) takes a while on a busy machine.
inline void shutDown(std::initializer_list<CProgram*> programs)
{
    const int endLimitMs = 180000;
    QList<QPair<CProgram*, QProcess*>> requests;
    for (CProgram* program : programs) {
        if (program->process)
            requests << qMakePair(program, program->world.start({QStringLiteral("shutdown")}));
    }
    for (const auto& request : requests) {
        CProgram& program = *request.first;
        EXPECT_TRUE(program.world.waitForEnd(request.second)) << "the shutdown command did not end";
        if (!program.world.waitForEnd(program.process, endLimitMs))
            ADD_FAILURE() << "program "
                          << (program.name.isEmpty() ? QStringLiteral("on port %1").arg(program.port) : program.name)
                                 .toStdString()
                          << " did not end; its threads:\n"
                          << CKeldarineWorld::threadStacks(program.process).toStdString();
        // A sanitizer's report at the end makes the exit status other than 0.
        EXPECT_EQ(program.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process->exitCode(), 0) << program.world.output(program.process).right(20000).toStdString();
    }
}

// The server the Space goes to, as the driver adds it on A, and the folder
// where it keeps what it stores.
struct CSpaceServer
{
    QString type;
    QString url;
    QString user;
    QString password;
    QString root;
    // A backup that brings the server in, instead of adding it.
    QString backup = QString();
};

// A host server run by its hosting service, at a version that speaks the
// newer protocol (ZODa3): the host stand-in at 3.7.5. Its hosting service
// hands out Space addresses on its HTTPS port (the statistics of a Space are
// asked over HTTPS at the Space's address), and its certificate is made at
// its start, so the programs are told to take it. Fills in the address
// through which user reaches the server.
inline void startHostingService(CWebGuiStage& stage, const QString& user, QUrl& serverUrl)
{
    ASSERT_TRUE(stage.startHost(QStringLiteral("3.7.5"), QString())) << stage.error().toStdString();
    stage.addDistributorLine("ignore-ssl-errors=true");
    int status = 0;
    stage.host().control("POST", QStringLiteral("config"),
                         {{QStringLiteral("spaceurl_scheme"), QStringLiteral("kl2s")}}, &status);
    ASSERT_EQ(status, 200);
    serverUrl = stage.host().url(QStringLiteral("/base"), true);
    serverUrl.setScheme(QStringLiteral("kl2s"));
    serverUrl.setUserName(user);
    serverUrl.setPassword(QStringLiteral("depot-secret-1"));
}

// That server's record as the program writes it, in a backup's server list
// and in an access file alike.
inline void writeHostedServerRecord(CEncryptedXMLWriter& writer, const QString& user, const QUrl& serverUrl)
{
    writer.writeTextElement(QStringLiteral("RepositoryName"), QStringLiteral("Hosted"));
    writer.writeTextElement(QStringLiteral("globalDepotID"), QStringLiteral("depot-hosted-1"));
    writer.writeTextElement(QStringLiteral("HostUrl"), QString::fromUtf8(serverUrl.toEncoded()));
    writer.writeTextElement(QStringLiteral("OwnerName"), user);
    writer.writeTextElement(QStringLiteral("RepositoryCreated"), QStringLiteral("01.12.2026 10:00:00"));
    writer.writeTextElement(QStringLiteral("RepositoryID"), QStringLiteral("7"));
    writer.writeTextElement(QStringLiteral("ContractNumber"), QStringLiteral("C-1"));
}

// The access file that hands that server to user, as the program's export
// writes one for a server of his own: the record alone in a document,
// encrypted as the user's program encrypts its files.
inline bool writeServerAccessFile(const QString& path, const QString& user, const QUrl& serverUrl)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writeHostedServerRecord(writer, user, serverUrl);
    writer.writeEndElement();
    writer.writeEndDocument();
    CUserDataCrypter crypter(user);
    return writer.writeEncrypted([]() { return true; }, CPath(path), crypter);
}

// The commands the host stand-in was sent in the newer protocol (requests
// signed with "auth~"), by command word.
inline QStringList zoda3Commands(const QString& stateDir)
{
    QStringList commands;
    QFile log(QDir(stateDir).filePath(QStringLiteral("requests.jsonl")));
    if (!log.open(QIODevice::ReadOnly))
        return commands;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        const int at = line.indexOf("\"path\": \"");
        if (at < 0 || !line.contains("/auth~"))
            continue;
        const QList<QByteArray> parts = line.mid(at + 9).split('/');
        // "/base/<command>/...": the command follows the base path.
        if (parts.size() > 2)
            commands << QString::fromUtf8(parts.at(2));
    }
    commands.removeDuplicates();
    return commands;
}

// What a run on the hosting service must have done: every log and blob
// request went the newer way.
inline void expectZoda3Transfers(const QString& stateDir)
{
    const QStringList commands = zoda3Commands(stateDir);
    for (const char* command : {"getlog", "putlog", "putblob", "getblob"})
        EXPECT_TRUE(commands.contains(QString::fromLatin1(command)))
            << command << " never went the newer way; it saw: " << commands.join(' ').toStdString();
}
