// The web GUI in headless Chromium against the whole program: a real
// `keldarine webgui` with a home and an API port of its own, logged in (by
// the page) at the registration stand-in, storing its Spaces on apache.
// This side starts the servers and the program; webgui_in_browser.py is the
// person at the browser.
#include "app/KeldarineProcess.h"
#include "support/CApacheDav.h"
#include "support/CRegStandIn.h"
#include "support/CTestSettings.h"
#include "support/CTestSigning.h"

#include "kernel/CSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const char* const c_User = "alice";
const char* const c_Password = "Web-Gui-Pass-1";
const int c_SkipExit = 77;

// A port for the API whose neighbour, where the program puts its WebSocket
// event server, is free as well.
quint16 webGuiFreePortPair()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0))
            return 0;
        QTcpServer second;
        if (first.serverPort() < 65535 && second.listen(QHostAddress::LocalHost, first.serverPort() + 1))
            return first.serverPort();
    }
    return 0;
}

// The password digest the program sends at its login, which the stand-in's
// account must hold.
QString webGuiPasswordDigest(const QString& password)
{
    const QByteArray salt =
        CSettings::instance()->getSettingAsString(CSetting::PasswordHashSalt).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8() + salt, QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(WebGuiInBrowser, aPersonUsesEveryView)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) ||
        !QFileInfo::exists(QStringLiteral("/usr/bin/chromedriver")))
        GTEST_SKIP() << "Chromium or its driver is missing (packages chromium, chromium-driver)";

    // The settings give the stand-in the constants it shares with the
    // program, and the salt of the password digest.
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CRegStandIn registration;
    ASSERT_TRUE(registration.start()) << registration.errorString().toStdString();
    // alice uses the page; bob is only there to be invited.
    for (const char* user : {c_User, "bob"}) {
        int status = 0;
        const QString name = QString::fromLatin1(user);
        registration.control("POST", QStringLiteral("accounts"),
                             {{QStringLiteral("username"), name},
                              {QStringLiteral("md5password"), webGuiPasswordDigest(QString::fromLatin1(c_Password))},
                              {QStringLiteral("email"), name + QStringLiteral("@example.org")},
                              {QStringLiteral("activated"), true}},
                             &status);
        ASSERT_EQ(status, 200) << user;
    }

    // Without apache the page still runs every view it can; the server and
    // Space steps then say why they were left out.
    CApacheDav dav;
    const bool haveDav = CApacheDav::isInstalled() && dav.start("davuser", "dav-pass-1");
    if (!haveDav)
        std::cout << "apache: " << dav.error().toStdString() << std::endl;

    CKeldarineWorld world;
    ASSERT_TRUE(world.isValid());
    const QByteArray distributor = "code=acme\nreg-server-name=" + registration.name().toUtf8() +
                                   "\nreg-server-url=" + registration.regServerUrl().toString().toUtf8() +
                                   "\nping-url=" + registration.pingUrl().toString().toUtf8() + "\n";
    ASSERT_TRUE(world.useOwnProgramFolder(CTestSigning::signedText(distributor)));
    const quint16 port = webGuiFreePortPair();
    ASSERT_NE(port, 0);
    // As scripts/run.sh starts it: without "autostart", whose delay would keep
    // the Spaces' tasks waiting for a minute.
    QProcess* program = world.start({QStringLiteral("webgui"), QStringLiteral("--http-api-port=127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(world.waitForText(program, QStringLiteral("Starting api on port"))) << world.output(program).toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_WEBGUI_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    environment.insert(QStringLiteral("KL_WEBGUI_USER"), QString::fromLatin1(c_User));
    environment.insert(QStringLiteral("KL_WEBGUI_PASSWORD"), QString::fromLatin1(c_Password));
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_URL"), haveDav ? dav.url(QString(), false).toString() : QString());
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_USER"), QStringLiteral("davuser"));
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_PASSWORD"), QStringLiteral("dav-pass-1"));
    environment.insert(QStringLiteral("KL_WEBGUI_SHOTS"), QStringLiteral(KL_WEBGUI_SHOTS));
    environment.insert(QStringLiteral("KL_WEBGUI_WORK"), work.path());
    // The browser is no program of ours: the sanitizers' settings are not its.
    environment.remove(QStringLiteral("LD_PRELOAD"));
    browser.setProcessEnvironment(environment);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    QString browserOutput;
    QObject::connect(&browser, &QProcess::readyReadStandardOutput, &browser, [&]() {
        const QString text = QString::fromUtf8(browser.readAllStandardOutput());
        browserOutput += text;
        std::cout << text.toStdString() << std::flush;
    });
    browser.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-B"), QStringLiteral(KL_WEBGUI_SCRIPT)});
    ASSERT_TRUE(browser.waitForStarted(30000));

    // The program's output is read by the event loop meanwhile, so that it
    // never stalls on a full pipe.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&browser, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    deadline.start(300000);
    if (browser.state() != QProcess::NotRunning)
        loop.exec();
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        browser.waitForFinished(10000);
        ADD_FAILURE() << "the browser run did not end in time";
    }
    browserOutput += QString::fromUtf8(browser.readAllStandardOutput());

    int exitCode = -1;
    EXPECT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
    EXPECT_TRUE(world.waitForEnd(program));

    if (browser.exitCode() == c_SkipExit)
        GTEST_SKIP() << browserOutput.toStdString();
    EXPECT_EQ(browser.exitStatus(), QProcess::NormalExit);
    if (browser.exitCode() != 0) {
        // What the program warned of tells more than its leak report at the end.
        QStringList said;
        for (const QString& line : world.output(program).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("[Warning]")) || line.contains(QLatin1String("[Error]")) ||
                line.contains(QLatin1String("[Critical]")))
                said << line;
        const QStringList logged =
            CKeldarineWorld::logText(world.dataFile(QStringLiteral("logs"))).split(QLatin1Char('\n'));
        ADD_FAILURE() << "the browser run failed; the program warned:\n"
                      << said.mid(qMax(0, said.size() - 200)).join(QLatin1Char('\n')).toStdString()
                      << "\nand its log ends:\n" << logged.mid(qMax(0, logged.size() - 300)).join(QLatin1Char('\n')).toStdString();
    }
}
