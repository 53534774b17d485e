// A program in web-GUI mode follows the languages each browser names when it
// asks for the login information, while the engine's threads write sizes and
// dates: the texts change at once, and no thread copies a locale the switch
// frees (the sanitizer reports such a copy as the helper's exit code).
#include "ApiTestWorld.h"

#include "RegServerCom/ALoginAccount.h"
#include "api/CHttpResponse.h"
#include "app/CTranslations.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "support/CFormatWriters.h"
#include "support/CLoopbackResponder.h"
#include "support/CTestDatabase.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace apitest;

namespace {

// Answers "/files/formats" with a size and a time of today as the window and
// the lists would write them now, and "/files/quit" by ending the program.
class FormatsProbe : public CHttpResponse
{
public:
    FormatsProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
        : CHttpResponse(request, response, api)
    {
        const QString what = request->url().path().section(QLatin1Char('/'), 2, 2);
        QByteArray body;
        if (what == QLatin1String("formats")) {
            const QDateTime today(QDate::currentDate(), QTime(18, 6));
            body = (CStringHelper::bytesToTextRepresentation(1258291) + QLatin1Char('|') +
                    CDateTimeHelper::dateTimeToGuiString(today))
                       .toUtf8();
        } else if (what == QLatin1String("quit")) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        setContentLength(body);
        m_Response->write(body);
    }
};

} // namespace

// Web-GUI mode on the database in argv[1], serving on 127.0.0.1 at the port
// in argv[2] until "/files/quit", with four threads writing sizes and dates
// all the while. Exit code 5: a thread wrote a size in neither language's
// form.
KL_TEST_HELPER(webGuiLanguageServer)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    CSettings::instance()->setIsWebGuiClient();
    CTestDatabase database(QString::fromLocal8Bit(argv[1]));
    if (!database.isValid())
        return 3;
    auto account = std::make_shared<CTestLoginAccount>();
    account->m_RegistrationID = 7;
    ALoginAccount::install(account);
    CTranslations* translations = CTranslations::instance();
    translations->addSearchPath(CPath(QStringLiteral(":/translations/Translations")));
    translations->installTranslation(QLocale(QLocale::English), QLocale(QLocale::English));
    CHttpApi::Routes routes = CHttpApi::defaultRoutes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new FormatsProbe(request, response, server);
    };
    CHttpApi::instance()->setRoutes(routes);
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("127.0.0.1:%1").arg(argv[2]));
    if (!CHttpApi::instance()->listen(false))
        return 4;
    int result = 0;
    {
        CFormatWriters writers(4);
        std::cout << "listening" << std::endl;
        result = app.exec();
        if (!writers.straySizes().isEmpty()) {
            std::cerr << "stray sizes: " << writers.straySizes().join(QLatin1Char(' ')).toStdString() << std::endl;
            result = 5;
        }
    }
    CHttpApi::instance()->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ALoginAccount::install(nullptr);
    return result;
}

TEST(JsonApiLoginLanguages, eachBrowsersLanguagesShowAtOnceWhileThreadsWriteSizesAndDates)
{
    CTestDatabase database;
    ASSERT_TRUE(database.createSchemaFromCopy());
    QProcess server;
    quint16 port = 0;
    bool listening = false;
    // Another program may take one of the two ports first: the helper then
    // ends with 4 and starts again on another pair.
    for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
        port = CLoopbackResponder::freePortPair();
        startTestHelper(server, QStringLiteral("webGuiLanguageServer"), {database.folder(), QString::number(port)});
        while (server.state() != QProcess::NotRunning && !server.canReadLine())
            server.waitForReadyRead(10000);
        listening = server.readLine().trimmed() == "listening";
        if (!listening && (!server.waitForFinished(10000) || server.exitCode() != 4))
            break;
    }
    ASSERT_TRUE(listening) << server.readAllStandardError().right(4000).constData();
    const auto get = [port](const QByteArray& path, const QByteArray& headerLine) {
        return rawRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                    "\r\nConnection: close\r\n" + headerLine + "\r\n\r\n");
    };

    const struct
    {
        QByteArray languages;
        const char* formats;
    } browsers[] = {
        {"Accept-Language: de-DE,de;q=0.9,en;q=0.8", "1,2 MB|heute 18:06"},
        {"Accept-Language: en-US,en;q=0.9", "1.2 MB|today 6:06 PM"},
        // No file for French: the first language after it that has one.
        {"Accept-Language: fr-FR,fr;q=0.9,de;q=0.8", "1,2 MB|heute 18:06"},
        // The country counts: British English writes the 24-hour time.
        {"Accept-Language: it, en-GB;q=0.5", "1.2 MB|today 18:06"},
    };
    for (int round = 0; round < 10; ++round) {
        for (const auto& browser : browsers) {
            SCOPED_TRACE(browser.languages.constData());
            EXPECT_EQ(get("/getLoginInformation", browser.languages).m_Status, 200);
            EXPECT_EQ(get("/files/formats", "User-Agent: Chromium").m_Body, QByteArray(browser.formats));
        }
    }

    get("/files/quit", "User-Agent: Chromium");
    if (!server.waitForFinished(30000))
        server.kill();
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().right(4000).constData();
}
