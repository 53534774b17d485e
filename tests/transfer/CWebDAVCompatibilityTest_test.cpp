// The WebDAV compatibility test against a real apache2 with mod_dav on
// 127.0.0.1 and against a scripted server for the answers apache cannot
// give: the verdict, the order of requests and progress, the test folder's
// name and that no request carries the URL's user information.
#include "support/CApacheDav.h"
#include "support/CDavPortalProxy.h"
#include "support/CDavServers.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/CWebDavStandIn.h"
#include "transfer/CWebDAVCompatibilityTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kLabel = QStringLiteral("testdevice");

// What a manager told, in order.
struct CManagerRecord
{
    QStringList events;
    QList<int> progress;
    QStringList failedHosts;
};

void attach(CWebDAVCompatibilityTestManager& manager, CManagerRecord& record)
{
    QObject::connect(&manager, &CWebDAVCompatibilityTestManager::progress,
                     [&record](int value, const QString&) { record.progress << value; });
    QObject::connect(&manager, &CWebDAVCompatibilityTestManager::finished, [&record](bool success) {
        record.events << QStringLiteral("finished(%1)").arg(success ? "true" : "false");
    });
    QObject::connect(&manager, &CWebDAVCompatibilityTestManager::doTestFinished,
                     [&record] { record.events << QStringLiteral("doTestFinished"); });
    QObject::connect(&manager, &CWebDAVCompatibilityTestManager::doTestFailed, [&record](const QString& host) {
        record.events << QStringLiteral("doTestFailed");
        record.failedHosts << host;
    });
}

// Runs the manager's tests to their end (bounded).
bool runToEnd(CWebDAVCompatibilityTestManager& manager)
{
    QSignalSpy done(&manager, &CWebDAVCompatibilityTestManager::doTestFinished);
    manager.onStartTests();
    return !done.isEmpty() || done.wait(120000);
}

// Ends a run: the manager disposes of its tests later, from the event loop.
void dispose(CWebDAVCompatibilityTestManager& manager)
{
    manager.onAbort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CWebDavTestStep* step(CWebDAVCompatibilityTest* test, const QString& name)
{
    CWebDavTestStage* stage = test->getStage(QStringLiteral("TestStage"));
    return stage ? stage->getStep(name) : nullptr;
}

} // namespace

TEST(CWebDAVCompatibilityTestFolder, NameFollowsServerUserAndLabel)
{
    // MD5 of "127.0.0.1:18080_http_alice_testdevice".
    const QUrl url(QStringLiteral("http://alice:pw@127.0.0.1:18080/dav/"));
    EXPECT_EQ(generateSubfolder(url, QStringLiteral("alice"), kLabel),
              QStringLiteral("c8afedebfbed650454785569bf3de0af/"));
    // Without a port the text has no ":port"; with one it differs.
    const QUrl noPort(QStringLiteral("http://127.0.0.1/dav/"));
    const QUrl withPort(QStringLiteral("http://127.0.0.1:80/dav/"));
    EXPECT_NE(generateSubfolder(noPort, QStringLiteral("alice"), kLabel),
              generateSubfolder(withPort, QStringLiteral("alice"), kLabel));
    EXPECT_EQ(generateSubfolder(noPort, QStringLiteral("alice"), kLabel),
              generateSubfolder(noPort, QStringLiteral("alice"), kLabel));
    EXPECT_NE(generateSubfolder(noPort, QStringLiteral("alice"), kLabel),
              generateSubfolder(noPort, QStringLiteral("bob"), kLabel));
}

TEST(CWebDAVCompatibilityTestManager, WithoutUrlsFinishesAtOnceWithoutDoTestFinished)
{
    CWebDAVCompatibilityTestManager manager(kLabel);
    CManagerRecord record;
    attach(manager, record);
    manager.onStartTests();
    QCoreApplication::processEvents();
    EXPECT_EQ(record.events, QStringList{QStringLiteral("finished(true)")});
    EXPECT_EQ(manager.getMaximumProgress(), 0);
}

TEST(CWebDAVCompatibilityTestManager, BuildsThreeStagesOf29Steps)
{
    CWebDAVCompatibilityTestManager manager({QUrl(QStringLiteral("http://127.0.0.1:1/dav/"))}, kLabel);
    ASSERT_EQ(manager.getTests().size(), 1);
    CWebDAVCompatibilityTest* test = manager.getTests().first();
    EXPECT_EQ(test->getNumberOfTests(), 29);
    EXPECT_EQ(manager.getMaximumProgress(), 29);
    EXPECT_EQ(test->getUrl(), QUrl(QStringLiteral("http://127.0.0.1:1/dav/.keldarine/")));
    for (const char* name : {"CleanupBeforeStage", "TestStage", "CleanupAfterStage"})
        EXPECT_NE(test->getStage(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(test->getResults(QStringLiteral("TestStage")).size(), 17);
    EXPECT_EQ(test->getResults(QStringLiteral("CleanupAfterStage")).size(), 6);
    dispose(manager);
}

TEST(CWebDAVCompatibilityTestManager, WarnsOncePerServerForCredentialsOverPlainHttp)
{
    CLogCapture log;
    const QString warning = QStringLiteral("credentials are sent unencrypted");
    // The warning is once per process: a host of its own for every run.
    static int run = 0;
    const QString host = QStringLiteral("dav%1.example.invalid").arg(++run);
    {
        CWebDAVCompatibilityTestManager manager(
            {QUrl(QStringLiteral("http://alice:pw1@%1:8080/d/").arg(host)),
             QUrl(QStringLiteral("dav://alice:pw1@%1:8080/e/").arg(host))},
            kLabel);
        dispose(manager);
    }
    EXPECT_EQ(log.count(warning), 1);
    {
        // Loopback, https and no credentials: no warning.
        CWebDAVCompatibilityTestManager manager({QUrl(QStringLiteral("http://alice:pw1@127.0.0.1:8080/d/")),
                                                 QUrl(QStringLiteral("https://alice:pw1@secure.example.invalid/d/")),
                                                 QUrl(QStringLiteral("http://dav3.example.invalid/d/"))},
                                                kLabel);
        dispose(manager);
    }
    EXPECT_EQ(log.count(warning), 1);
    EXPECT_EQ(log.count(QStringLiteral("pw1")), 0);
}

class CWebDAVCompatibilityOnApache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        if (!CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed (package apache2)";
        ASSERT_TRUE(m_Apache.start("alice", "s3cret pw")) << m_Apache.error().toStdString();
    }

    CTestSettings m_Settings;
    CApacheDav m_Apache;
};

TEST_F(CWebDAVCompatibilityOnApache, CompatibleInOrderWithoutUserInfoInTheTestFolder)
{
    const QUrl url = m_Apache.url();
    ASSERT_FALSE(url.userName().isEmpty());
    CWebDAVCompatibilityTestManager manager({url}, kLabel);
    CManagerRecord record;
    attach(manager, record);
    CLogCapture log;
    ASSERT_TRUE(runToEnd(manager));

    QList<int> expected;
    for (int i = 1; i <= 29; ++i)
        expected << i;
    EXPECT_EQ(record.progress, expected);
    EXPECT_EQ(record.events, (QStringList{QStringLiteral("finished(true)"), QStringLiteral("doTestFinished")}));
    ASSERT_EQ(manager.getTests().size(), 1);
    EXPECT_TRUE(manager.getTests().first()->getVerdict());

    const QString folder = QStringLiteral("/dav/.keldarine/") +
                           generateSubfolder(url, QStringLiteral("alice"), kLabel);
    QList<CApacheDav::CRequest> requests;
    for (const CApacheDav::CRequest& request : m_Apache.requests())
        if (request.status != 401)
            requests.append(request);
    QStringList seen;
    for (const CApacheDav::CRequest& request : requests) {
        seen << QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method)).arg(request.status);
        EXPECT_TRUE(request.path == QStringLiteral("/dav/") || request.path == QStringLiteral("/dav/.keldarine/") ||
                    request.path.startsWith(folder))
            << request.path.toStdString();
        EXPECT_FALSE(request.headers.value("Destination").contains("alice")) << request.path.toStdString();
    }
    EXPECT_EQ(seen, (QStringList{// clean up before: nothing there yet
                                 "DELETE 404", "DELETE 404", "DELETE 404", "DELETE 404", "DELETE 404", "DELETE 404",
                                 // the test
                                 "MKCOL 405", "MKCOL 201", "MKCOL 201", "PROPFIND 404", "MKCOL 201", "PROPFIND 207",
                                 "MKCOL 405", "PUT 201", "PUT 204", "PUT 201", "MOVE 201", "MOVE 412", "HEAD 200",
                                 "GET 206", "GET 200", "DELETE 204", "PROPFIND 207",
                                 // clean up after
                                 "DELETE 204", "DELETE 404", "DELETE 404", "DELETE 204", "DELETE 404", "DELETE 204"}));
    // The test folder is gone again.
    EXPECT_FALSE(QFileInfo::exists(m_Apache.root() + folder.mid(4)));
    EXPECT_EQ(log.count(QStringLiteral("s3cret")), 0);
    dispose(manager);
}

// A server whose folder listings give no sizes (a forwarder drops them
// here) is refused, and the user is told why: a reader could not tell a file
// too large for any message from a proxy's slip. Through the same
// forwarder with the sizes left in, apache passes.
TEST_F(CWebDAVCompatibilityOnApache, AServerWhoseListingsGiveNoSizesIsRefusedWithThatReason)
{
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "sizes dropped" : "sizes given");
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        proxy.dropListedSizes(drop);
        CWebDAVCompatibilityTestManager manager({proxy.url(m_Apache.url())}, kLabel);
        CManagerRecord record;
        attach(manager, record);
        CLogCapture log;
        ASSERT_TRUE(runToEnd(manager));
        CWebDAVCompatibilityTest* test = manager.getTests().first();
        EXPECT_EQ(test->getVerdict(), !drop);
        EXPECT_EQ(test->getIncompatibility(),
                  drop ? QStringLiteral("its folder listing gives no file sizes") : QString());
        EXPECT_EQ(record.events.contains(QStringLiteral("doTestFailed")), drop);
        EXPECT_EQ(log.count(QStringLiteral("Server incompatible: step TestStage_Test14 answered 207")), drop ? 1 : 0);
        dispose(manager);
    }
}

namespace {

// The verdict's rule, applied from outside to what the steps recorded: every
// stage passed, the two PROPFINDs and the two MKCOLs of the probe folder got
// different statuses, and either HEAD gave the right length or the range GET
// gave exactly the bytes asked for. The first step that did not pass, by
// name, goes to failing (empty when the rule failed on the statuses).
bool verdictByTheRule(CWebDAVCompatibilityTest* test, QString* failing)
{
    failing->clear();
    for (const char* name : {"CleanupBeforeStage", "TestStage", "CleanupAfterStage"}) {
        CWebDavTestStage* stage = test->getStage(QLatin1String(name));
        if (stage->getResult())
            continue;
        for (const CWebDavTestStep* s : stage->getSteps()) {
            if (!s->getResult().m_Passed) {
                *failing = QStringLiteral("%1 (%2 %3)")
                               .arg(s->objectName(), s->getResult().m_Name)
                               .arg(s->getResult().m_Status);
                return false;
            }
        }
        *failing = QLatin1String(name);
        return false;
    }
    auto status = [test](const char* name) { return step(test, QLatin1String(name))->getResult().m_Status; };
    if (status("Test1") == status("Test3")) {
        *failing = QStringLiteral("TestStage_Test1/Test3 (PROPFIND %1 both)").arg(status("Test1"));
        return false;
    }
    if (status("Test2") == status("Test4")) {
        *failing = QStringLiteral("TestStage_Test2/Test4 (MKCOL %1 both)").arg(status("Test2"));
        return false;
    }
    const bool head = step(test, QStringLiteral("Test10"))->getResult().getAttribute(QStringLiteral("VERIFICATIONWITHHEAD")).toBool();
    const bool range = step(test, QStringLiteral("Test11"))->getResult().getAttribute(QStringLiteral("PROGRESSENABLED")).toBool();
    if (!head && !range) {
        *failing = QStringLiteral("TestStage_Test10/Test11 (no HEAD length, no exact range)");
        return false;
    }
    return true;
}

class CWebDAVCompatibilityOnOtherServers : public ::testing::TestWithParam<CDavServer::Kind>
{
};

} // namespace

// nginx, lighttpd and rclone, where installed: the test ends and its verdict
// is the rule over the recorded answers. The verdict and the failing step
// are printed for the table in docs/protocols/webdav-compatibility.md.
TEST_P(CWebDAVCompatibilityOnOtherServers, EndsWithTheVerdictOfTheRule)
{
    const CDavServer::Kind kind = GetParam();
    if (!CDavServer::isInstalled(kind))
        GTEST_SKIP() << CDavServer::name(kind).toStdString() << " is not installed (package "
                     << CDavServer::package(kind).toStdString() << ")";
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CDavServer server(kind);
    ASSERT_TRUE(server.start("alice", "s3cret pw")) << server.error().toStdString();
    CWebDAVCompatibilityTestManager manager({server.url()}, kLabel);
    CManagerRecord record;
    attach(manager, record);
    CLogCapture log;
    ASSERT_TRUE(runToEnd(manager));
    ASSERT_EQ(manager.getTests().size(), 1);
    CWebDAVCompatibilityTest* test = manager.getTests().first();
    QString failing;
    const bool expected = verdictByTheRule(test, &failing);
    EXPECT_EQ(test->getVerdict(), expected);
    // What the user is told: nothing for a compatible server; for rclone,
    // whose MKCOL of an existing folder answers 201 again, just that.
    if (expected)
        EXPECT_TRUE(test->getIncompatibility().isEmpty()) << test->getIncompatibility().toStdString();
    if (kind == CDavServer::Rclone)
        EXPECT_EQ(test->getIncompatibility(), QStringLiteral("creating an existing folder succeeded again"));
    EXPECT_TRUE(record.events.endsWith(QStringLiteral("doTestFinished")));
    EXPECT_EQ(record.events.contains(QStringLiteral("doTestFailed")), !expected);
    EXPECT_EQ(log.count(QStringLiteral("s3cret")), 0);
    std::printf("[ verdict  ] %s: %s%s\n", qPrintable(CDavServer::name(kind)),
                expected ? "compatible" : "incompatible",
                failing.isEmpty() ? "" : qPrintable(QStringLiteral(", failing ") + failing));
    dispose(manager);
}

INSTANTIATE_TEST_SUITE_P(Servers, CWebDAVCompatibilityOnOtherServers,
                         ::testing::Values(CDavServer::Nginx, CDavServer::NginxWithoutLock, CDavServer::Lighttpd,
                                           CDavServer::Rclone),
                         [](const ::testing::TestParamInfo<CDavServer::Kind>& info) {
                             return CDavServer::name(info.param).toStdString();
                         });

// A scripted server that answers like apache, except where a case changes
// an answer; each path gets its answers in the order the test asks for them.
namespace {

using R = CScriptedResponder::CResponse;

R answer(int status, const QByteArray& body = QByteArray(),
         CScriptedResponder::RangeMode ranges = CScriptedResponder::NoRanges)
{
    R response;
    response.status = status;
    response.body = body;
    response.ranges = ranges;
    return response;
}

// The stand-in's HEAD always says Content-Length 0: a wrong length.
QUrl script(CScriptedResponder& server, const R& missingPropfind, const R& rangeGet, const R& head = answer(200))
{
    const QUrl url = server.url(QStringLiteral("/dav/"));
    const QString folder = QStringLiteral("/dav/.keldarine/") + generateSubfolder(url, QString(), kLabel);
    // The file names hold a blank, "%" and "#": they go out escaped.
    auto path = [&folder](const QString& name) { return folder.toUtf8() + QUrl::toPercentEncoding(name, "/"); };
    // The second file is listed with its size, as a log's page is.
    const QByteArray listing = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + folder.toUtf8() +
                               "</D:href></D:response><D:response><D:href>" +
                               path(CWebDavTestStep::secondFileName()) +
                               "</D:href><D:propstat><D:prop><D:getcontentlength>32</D:getcontentlength></D:prop>"
                               "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
    server.addResponse("/dav/", answer(405));
    server.addResponse("/dav/.keldarine/", answer(405));
    for (const R& r : {answer(404), answer(201), answer(207, listing), answer(204)})
        server.addResponse(folder.toUtf8(), r);
    for (const R& r : {answer(404), answer(201), answer(207, "<multistatus/>"), answer(405), answer(204)})
        server.addResponse(path(CWebDavTestStep::probeFolderName()), r);
    for (const R& r : {answer(404), missingPropfind, answer(404)})
        server.addResponse(path(CWebDavTestStep::missingFolderName()), r);
    for (const R& r : {answer(404), answer(201), answer(204), answer(201), answer(404)})
        server.addResponse(path(CWebDavTestStep::firstFileName()), r);
    for (const R& r : {answer(404), answer(201), answer(204)})
        server.addResponse(path(CWebDavTestStep::secondFileName()), r);
    for (const R& r : {answer(404), answer(412), head, rangeGet, answer(200, CWebDavTestStep::content2()), answer(204),
                       answer(404)})
        server.addResponse(path(CWebDavTestStep::movedFileName()), r);
    return url;
}

} // namespace

TEST(CWebDAVCompatibilityOnStandIn, VerdictFollowsTheRuleOverTheRecordedAnswers)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    const R exactRange = answer(200, CWebDavTestStep::content2(), CScriptedResponder::ContentRange);
    const R ignoredRange = answer(200, CWebDavTestStep::content2(), CScriptedResponder::NoRanges);
    struct Case
    {
        const char* what;
        R missing;
        R range;
        bool compatible;
    } cases[] = {
        {"wrong HEAD length, exact range", answer(404), exactRange, true},
        {"207 for the missing folder", answer(207, "<multistatus/>"), exactRange, false},
        {"wrong HEAD length, range ignored", answer(404), ignoredRange, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedResponder server;
        ASSERT_TRUE(server.isListening());
        CWebDAVCompatibilityTestManager manager({script(server, c.missing, c.range)}, kLabel);
        CManagerRecord record;
        attach(manager, record);
        ASSERT_TRUE(runToEnd(manager));
        CWebDAVCompatibilityTest* test = manager.getTests().first();
        // Every step passed, each once: the verdict comes from the rule.
        for (const char* stage : {"CleanupBeforeStage", "TestStage", "CleanupAfterStage"})
            for (const CWebDavTestStep::CResult& result : test->getResults(QLatin1String(stage)))
                EXPECT_TRUE(result.m_Passed) << stage << " " << result.m_Name.toStdString();
        EXPECT_EQ(server.requests().size(), 29);
        EXPECT_EQ(test->getVerdict(), c.compatible);
        EXPECT_FALSE(step(test, QStringLiteral("Test10"))
                         ->getResult()
                         .getAttribute(QStringLiteral("VERIFICATIONWITHHEAD"))
                         .toBool());
        if (c.compatible)
            EXPECT_EQ(record.events, (QStringList{"finished(true)", "doTestFinished"}));
        else
            EXPECT_EQ(record.events, (QStringList{"doTestFailed", "finished(true)", "doTestFinished"}));
        if (!c.compatible) {
            EXPECT_EQ(record.failedHosts, QStringList{QStringLiteral("127.0.0.1")});
            EXPECT_EQ(record.progress.last(), 29);
        }
        dispose(manager);
    }
}

TEST(CWebDAVCompatibilityOnStandIn, RedirectFailsItsStepAtOnceUnrecorded)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CScriptedResponder server;
    R redirect = answer(302);
    redirect.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
    const QUrl url = script(server, answer(404), answer(200, CWebDavTestStep::content2(), CScriptedResponder::ContentRange),
                            redirect);
    CWebDAVCompatibilityTestManager manager({url}, kLabel);
    CManagerRecord record;
    attach(manager, record);
    CLogCapture log;
    ASSERT_TRUE(runToEnd(manager));
    CWebDAVCompatibilityTest* test = manager.getTests().first();
    EXPECT_FALSE(test->getVerdict());
    const CWebDavTestStep* head = step(test, QStringLiteral("Test10"));
    EXPECT_EQ(head->getResult().m_Status, -1);
    EXPECT_EQ(head->getRetryCount(), 0u);
    // Test11 to Test13 never ran; the clean-up after ran all six.
    EXPECT_EQ(step(test, QStringLiteral("Test11"))->getResult().m_Status, -1);
    for (const CWebDavTestStep::CResult& result : test->getResults(QStringLiteral("CleanupAfterStage")))
        EXPECT_TRUE(result.m_Passed);
    EXPECT_EQ(record.events, (QStringList{"doTestFailed", "finished(true)", "doTestFinished"}));
    EXPECT_EQ(log.count(QStringLiteral("Server incompatible!")), 1);
    EXPECT_EQ(log.count(QStringLiteral("_Test10")), 0);
    EXPECT_EQ(log.count(QStringLiteral("HEAD answered with a redirect")), 1);
    EXPECT_EQ(test->getIncompatibility(), QStringLiteral("it sends the requests to another address"));
    EXPECT_EQ(manager.getLastIncompatibility(), test->getIncompatibility());
    dispose(manager);
}

// The python WebDAV stand-in answers like apache until told otherwise; each
// way a real server departs from what the storage needs turns the verdict.
TEST(CWebDAVCompatibilityOnPythonStandIn, EachDepartureMakesTheServerIncompatible)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    struct Case
    {
        const char* what;
        QJsonObject knobs;
        bool compatible;
        const char* failing; // the step that fails, or "" when only the rule does
        const char* told;    // what the user is told
    } cases[] = {
        {"as apache", {}, true, "", ""},
        {"207 for the missing folder", {{"missing_207", true}}, false, "",
         "a missing folder was reported like an existing one"},
        {"no HEAD length, range ignored", {{"head_no_length", true}, {"ignore_range", true}}, false, "",
         "it tells neither a file's size nor sends a part of a file asked for"},
        {"no HEAD length, exact range", {{"head_no_length", true}}, true, "", ""},
        {"a new file answered 200", {{"put_new_200", true}}, false, "Test7",
         "a new file was not answered as created (HTTP 200)"},
        {"MOVE ignores Overwrite: F", {{"move_ignores_overwrite", true}}, false, "Test9",
         "moving a file onto an existing one was not refused (HTTP 204)"},
        {"hrefs with a raw \"#\"", {{"href_raw", "#+&"}}, true, "", ""},
        {"listings that lose what follows a \"#\"", {{"href_cut", "#"}}, false, "Test14",
         "its folder listing loses names that hold a blank, \"%\" or \"#\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWebDavStandIn server;
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        ASSERT_TRUE(server.configure(c.knobs));
        CWebDAVCompatibilityTestManager manager({server.davUrl(QStringLiteral("dav/"))}, kLabel);
        QDir().mkpath(server.root() + QStringLiteral("/dav"));
        CManagerRecord record;
        attach(manager, record);
        ASSERT_TRUE(runToEnd(manager));
        CWebDAVCompatibilityTest* test = manager.getTests().first();
        QString failing;
        EXPECT_EQ(verdictByTheRule(test, &failing), c.compatible) << failing.toStdString();
        EXPECT_EQ(test->getVerdict(), c.compatible);
        if (*c.failing)
            EXPECT_TRUE(failing.contains(QLatin1String(c.failing))) << failing.toStdString();
        else if (!c.compatible)
            EXPECT_FALSE(failing.startsWith(QLatin1String("TestStage_Test1 "))) << failing.toStdString();
        EXPECT_EQ(record.events.contains(QStringLiteral("doTestFailed")), !c.compatible);
        EXPECT_EQ(record.events.last(), QStringLiteral("doTestFinished"));
        EXPECT_EQ(test->getIncompatibility(), QLatin1String(c.told));
        dispose(manager);
    }
}

TEST(CWebDAVCompatibilityOnPythonStandIn, ARedirectFailsItsStepAtOnce)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CWebDavStandIn server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    QDir().mkpath(server.root() + QStringLiteral("/dav"));
    // The server folder itself moved away: its MKCOL, the test's first
    // request after the clean-up, meets the 302.
    ASSERT_TRUE(server.configure(
        {{"redirects", QJsonObject{{"/dav/", server.davUrl(QStringLiteral("elsewhere/")).toString()}}}}));
    CWebDAVCompatibilityTestManager manager({server.davUrl(QStringLiteral("dav/"))}, kLabel);
    CManagerRecord record;
    attach(manager, record);
    ASSERT_TRUE(runToEnd(manager));
    CWebDAVCompatibilityTest* test = manager.getTests().first();
    EXPECT_FALSE(test->getVerdict());
    const CWebDavTestStep* first = test->getStage(QStringLiteral("TestStage"))->getSteps().first();
    EXPECT_EQ(first->getResult().m_Status, -1);
    EXPECT_EQ(first->getRetryCount(), 0u);
    int redirected = 0;
    for (const QJsonObject& line : server.requestLog())
        redirected += line.value(QStringLiteral("status")).toInt() == 302;
    EXPECT_EQ(redirected, 1);
    EXPECT_EQ(record.events, (QStringList{"doTestFailed", "finished(true)", "doTestFinished"}));
    dispose(manager);
}
