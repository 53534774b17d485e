// The HTTP client against a scripted server on 127.0.0.1: request forms,
// bodies into devices, time-outs, ranges, challenges, redirects, TLS and
// requests that cannot be sent.
#include "CHttpRequestWait.h"
#include "transfer/CHTTPImpl.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSmallDisk.h"
#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/QtPrinters.h"
#include "transfer/CMultipartFormData.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Response = CScriptedResponder::CResponse;

CTransferUrl transferUrl(const QUrl& url, CTransferUrl::TLogicalProtocolType type = CTransferUrl::eKL1)
{
    return CTransferUrl(url, type);
}

class HttpClient : public ::testing::Test
{
protected:
    void SetUp() override { m_Settings.load(); }

    // Runs the started request to its end; false when it never finished.
    static bool finished(QSignalSpy& spy, bool* error = nullptr) { return requestFinished(spy, 30000, error); }

    Response body(const QByteArray& bytes, int status = 200)
    {
        Response response;
        response.status = status;
        response.body = bytes;
        return response;
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Server;
};

} // namespace

TEST(HttpClientValues, timeoutsFollowTheSetting)
{
    struct Case
    {
        qint64 setting;
        int initial;
        int progress;
    };
    const Case cases[] = {{0, 30000, 120000}, {5000, 2500, 10000}, {200000, 50000, 200000}};
    for (const Case& c : cases) {
        EXPECT_EQ(CHTTPImpl::timeoutValue(CHTTPImpl::eInitialTimeout, c.setting), c.initial) << c.setting;
        EXPECT_EQ(CHTTPImpl::timeoutValue(CHTTPImpl::eProgressTimeout, c.setting), c.progress) << c.setting;
    }
}

TEST(HttpClientValues, hostHeader)
{
    struct Case
    {
        const char* url;
        const char* host;
    };
    const Case cases[] = {{"https://h:443/x", "h"}, {"http://h:8080/x", "h:8080"}, {"https://h:80/x", "h:80"},
                          {"http://h/x", "h"},      {"http://[::1]:81/", "[::1]:81"}};
    for (const Case& c : cases)
        EXPECT_EQ(CHTTPImpl::hostHeaderFor(QUrl(QString::fromLatin1(c.url))), QByteArray(c.host)) << c.url;
}

TEST(HttpClientValues, credentialsLeaveErrorTexts)
{
    EXPECT_EQ(removeCredentials(QStringLiteral("Error transferring https://id:pw@h:8443/a?P1RID=3 - server replied")),
              QStringLiteral("Error transferring https://h:8443/a?P1RID=3 - server replied"));
    EXPECT_EQ(removeCredentials(QStringLiteral("no url  here: x")), QStringLiteral("no url  here: x"));
}

TEST_F(HttpClient, requestFormsArriveAsBuilt)
{
    m_Server.setResponse("/r", body("0123456789"));
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/r"))));

    struct Case
    {
        quint64 seek;
        quint64 length;
        QByteArray range;
    };
    const Case cases[] = {{0, 0, QByteArray()}, {100, 0, "bytes=100-"}, {100, 50, "bytes=100-149"}};
    for (const Case& c : cases) {
        spy.clear();
        client.get(c.seek, c.length, nullptr);
        ASSERT_TRUE(finished(spy));
        EXPECT_EQ(m_Server.requests().last().headers.value("range"), c.range) << c.seek << "/" << c.length;
        EXPECT_EQ(m_Server.requests().last().headers.value("host"),
                  QByteArray("127.0.0.1:") + QByteArray::number(m_Server.port()));
    }
    EXPECT_EQ(client.getData(), QByteArray("0123456789"));
}

TEST_F(HttpClient, hostServerUploadHeaders)
{
    m_Server.setResponse("/s/blob", body("<?xml version=\"1.0\"?><harbourstock/>"));
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    QUrl url = m_Server.url(QStringLiteral("/s/blob?SeekPos=5"));
    client.setRequestURL(transferUrl(url, CTransferUrl::eKL2));
    const QByteArray md5 = QCryptographicHash::hash("data", QCryptographicHash::Md5);
    client.hostServerPut(QByteArray("data"), md5, -1);
    ASSERT_TRUE(finished(spy));
    const CScriptedResponder::CRequest request = m_Server.requests().last();
    EXPECT_EQ(request.headers.value("seek-pos"), QByteArray("EOF"));
    EXPECT_EQ(request.headers.value("p1md5check"), md5.toHex());
    EXPECT_FALSE(request.target.contains("SeekPos"));
    EXPECT_EQ(request.body, QByteArray("data"));

    spy.clear();
    client.hostServerPut(QByteArray("more"), QByteArray(), 0);
    ASSERT_TRUE(finished(spy));
    EXPECT_FALSE(m_Server.requests().last().headers.contains("seek-pos"));

    spy.clear();
    client.hostServerGet(CHTTPImpl::CDownloadRange(7, 3));
    ASSERT_TRUE(finished(spy));
    EXPECT_TRUE(m_Server.requests().last().target.contains("SeekPos=7"));
    EXPECT_EQ(m_Server.requests().last().headers.value("maximum-length"), QByteArray("3"));
    EXPECT_EQ(m_Server.requests().last().headers.value("redirect"), QByteArray("T"));
}

TEST_F(HttpClient, webDavBodiesAndDestination)
{
    m_Server.setResponse("/dav/a", body(QByteArray(), 207));
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    QUrl url = m_Server.url(QStringLiteral("/dav/a"));
    url.setUserInfo(QStringLiteral("space:secret"));
    client.setRequestURL(transferUrl(url, CTransferUrl::eDAV));

    client.propfind(CHTTPImpl::eQueryDisplayName, 0);
    ASSERT_TRUE(finished(spy));
    EXPECT_EQ(m_Server.requests().last().body,
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
                         "<D:displayname/></D:prop></D:propfind>"));
    spy.clear();
    client.propfind(CHTTPImpl::eQueryProperties, 1);
    ASSERT_TRUE(finished(spy));
    EXPECT_EQ(m_Server.requests().last().body,
              QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
                         "<D:displayname/><D:getcontentlength/><D:getcontenttype/><D:resourcetype/></D:prop>"
                         "</D:propfind>"));
    EXPECT_EQ(m_Server.requests().last().headers.value("depth"), QByteArray("1"));

    spy.clear();
    QUrl target = m_Server.url(QStringLiteral("/dav/b"));
    target.setUserInfo(QStringLiteral("space:secret"));
    client.move(transferUrl(target, CTransferUrl::eDAV), true);
    ASSERT_TRUE(finished(spy));
    const CScriptedResponder::CRequest move = m_Server.requests().last();
    EXPECT_EQ(move.method, QByteArray("MOVE"));
    EXPECT_EQ(move.headers.value("destination"), m_Server.url(QStringLiteral("/dav/b")).toEncoded());
    EXPECT_EQ(move.headers.value("overwrite"), QByteArray("T"));
    // The URL's credentials are never sent unasked.
    for (const CScriptedResponder::CRequest& request : m_Server.requests())
        EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(HttpClient, multipartArrivesByteForByte)
{
    m_Server.setResponse("/upload", body("ok"));
    CMultipartFormData form;
    form.appendFormInput(QStringLiteral("a"), QStringLiteral("1"));
    form.appendUnescapedFormInput(QStringLiteral("b"), QStringLiteral("x<y"));
    form.appendFile(QStringLiteral("f"), QStringLiteral("log.zip"), QStringLiteral("application/zip"), "PK");
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/upload"))));
    client.post(form);
    ASSERT_TRUE(finished(spy));
    EXPECT_EQ(m_Server.requests().last().body, form.data());
    EXPECT_EQ(m_Server.requests().last().headers.value("content-type"), CMultipartFormData::contentType());
}

TEST_F(HttpClient, stallEndsInTimeout)
{
    Response silent = body("never");
    silent.delayMs = 600000;
    m_Server.setResponse("/slow", silent);
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    QUrl url = m_Server.url(QStringLiteral("/slow"));
    url.setUserInfo(QStringLiteral("space:topsecret"));
    client.setRequestURL(transferUrl(url));
    client.setTimeout(300);
    CLogCapture log(CLog::LL_Debug);
    client.get(0, 0, nullptr);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.error(), QNetworkReply::TimeoutError);
    EXPECT_EQ(client.errorString(), QStringLiteral("Timeout"));
    EXPECT_TRUE(client.getData().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("killing current network request to")), 1);
    for (const CCapturedRecord& record : log.records())
        EXPECT_FALSE(record.message.contains(QLatin1String("topsecret"))) << record.message.toStdString();
    m_Server.closeAll();
}

TEST_F(HttpClient, errorStatusesAndBodies)
{
    m_Server.setResponse("/missing", body("error page", 404));
    Response range = body("abc");
    range.ranges = CScriptedResponder::ContentRange;
    m_Server.setResponse("/r", range);
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    bool error = false;

    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/missing"))));
    client.get(0, 0, nullptr);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.getLastStatusCode(), 404);

    // 416 into the client's own buffer: no error flag, the body dropped.
    spy.clear();
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/r"))));
    client.get(10, 0, nullptr);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_EQ(client.getLastStatusCode(), 416);
    EXPECT_FALSE(error);
    bool ok = false;
    EXPECT_EQ(client.getCompleteSizeFromHeaders(&ok), 3);
    EXPECT_TRUE(ok);
}

TEST_F(HttpClient, errorPagesNeverEnterTheCallersFile)
{
    m_Server.setResponse("/blob", body("<html>quota exceeded</html>", 403));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("blob")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("first-block");
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setAlsoDownloadErrors(true);
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/blob"))));
    client.get(11, 0, &file);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.getData(), QByteArray("<html>quota exceeded</html>"));
    EXPECT_EQ(file.size(), 11);
    EXPECT_EQ(client.getActualDownloadedBytes(), 0);
}

// A download into a file on a disk that fills (a tmpfs of 1 MiB) ends at
// the first write the disk refuses, with one line in the log, not one per
// chunk of the rest of the body, which is no longer read.
TEST_F(HttpClient, aDownloadEndsAtTheFirstWriteTheDiskRefuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTestSmallDisk disk(dir.filePath(QStringLiteral("disk")), 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    m_Server.setResponse("/blob", body(QByteArray(8 * 1024 * 1024, 'b')));
    CLogCapture log;
    {
        QFile file(disk.path() + QStringLiteral("/blob"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/blob"))));
        client.get(0, 0, &file);
        bool error = false;
        ASSERT_TRUE(finished(spy, &error));
        EXPECT_TRUE(error);
        EXPECT_TRUE(client.endedByWriteFailure());
        EXPECT_EQ(client.error(), QNetworkReply::ProtocolFailure);
        EXPECT_LE(client.getActualDownloadedBytes(), 1024 * 1024);
    }
    EXPECT_EQ(log.count(QStringLiteral("error writing to device")), 1);
    m_Server.closeAll();
}

TEST_F(HttpClient, partialAnswersTellTheWholeSizeOnlyWhenTheySayIt)
{
    const QByteArray blob(1000, 'b');
    struct Case
    {
        CScriptedResponder::RangeMode mode;
        quint64 seek;
        qint64 size;
        bool known;
    };
    const Case cases[] = {
        {CScriptedResponder::ContentRange, 100, 1000, true},
        {CScriptedResponder::P1LengthOnly, 100, 1000, true},
        // Content-Length of a part is the part's length, not the size.
        {CScriptedResponder::ContentLengthOnly, 100, 0, false},
        {CScriptedResponder::ContentLengthOnly, 0, 1000, true},
    };
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    for (const Case& c : cases) {
        Response response = body(blob);
        response.ranges = c.mode;
        m_Server.setResponse("/blob", response);
        client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/blob"))));
        spy.clear();
        client.get(c.seek, c.seek ? 100 : 0, nullptr);
        ASSERT_TRUE(finished(spy));
        bool ok = false;
        EXPECT_EQ(client.getCompleteSizeFromHeaders(&ok), c.size) << int(c.mode) << "/" << c.seek;
        EXPECT_EQ(ok, c.known) << int(c.mode) << "/" << c.seek;
    }
}

TEST_F(HttpClient, credentialsAnswerOnlyTheirOwnServer)
{
    Response guarded = body("inside");
    guarded.basicUser = "space";
    guarded.basicPassword = "secret";
    m_Server.setResponse("/s", guarded);
    CScriptedResponder other;
    other.setResponse("/s", guarded);
    m_Server.redirect("/away", other.url(QStringLiteral("/s")).toEncoded());
    m_Server.redirect("/here", "/s");

    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    bool error = true;
    QUrl url = m_Server.url(QStringLiteral("/s"));
    client.setRequestURL(transferUrl(url));
    client.addAuthorization(QStringLiteral("space"), QStringLiteral("secret"));
    client.get(0, 0, nullptr);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(client.getData(), QByteArray("inside"));

    // A redirect inside the server keeps working.
    spy.clear();
    CHTTPImpl inside;
    QSignalSpy insideSpy(&inside, &CHTTPImpl::requestFinished);
    inside.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/here"))));
    inside.addAuthorization(QStringLiteral("space"), QStringLiteral("secret"));
    inside.get(0, 0, nullptr);
    ASSERT_TRUE(finished(insideSpy));
    ASSERT_TRUE(inside.followRedirect(false));
    insideSpy.clear();
    inside.get(0, 0, nullptr);
    ASSERT_TRUE(finished(insideSpy, &error));
    EXPECT_FALSE(error);

    // Redirected to another server: the credentials stay behind.
    CHTTPImpl away;
    QSignalSpy awaySpy(&away, &CHTTPImpl::requestFinished);
    away.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/away"))));
    away.addAuthorization(QStringLiteral("space"), QStringLiteral("secret"));
    away.get(0, 0, nullptr);
    ASSERT_TRUE(finished(awaySpy));
    ASSERT_TRUE(away.followRedirect(false));
    awaySpy.clear();
    away.get(0, 0, nullptr);
    ASSERT_TRUE(finished(awaySpy, &error));
    EXPECT_TRUE(error);
    ASSERT_GE(other.requestCount(), 1);
    for (const CScriptedResponder::CRequest& request : other.requests())
        EXPECT_FALSE(request.headers.contains("authorization"));
}

TEST_F(HttpClient, wrongCredentialsAreNotRepeated)
{
    Response guarded = body("inside");
    guarded.basicUser = "space";
    guarded.basicPassword = "secret";
    m_Server.setResponse("/s", guarded);
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/s"))));
    client.addAuthorization(QStringLiteral("space"), QStringLiteral("wrong"));
    CLogCapture log(CLog::LL_Debug);
    client.get(0, 0, nullptr);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.error(), QNetworkReply::AuthenticationRequiredError);
    EXPECT_EQ(log.count(QStringLiteral("wrong credentials supplied")), 1);
    EXPECT_LE(m_Server.requestCount(), 2);
}

TEST_F(HttpClient, redirectChecks)
{
    m_Server.redirect("/a/b/file", "/x/y/other");
    m_Server.redirect("/a/b/c", "/x/y/z/c");
    m_Server.redirect("/a/b/d", "/x/y/z/other");
    m_Server.redirect("/a/b/e", "http://localhost:1/a/b/e", 307);
    m_Server.redirect("/a/b/f", "ftp://localhost/a/b/f");
    m_Server.setResponse("/a/b/g", body(QByteArray(), 302));
    const QString here = QStringLiteral("http://127.0.0.1:%1").arg(m_Server.port());
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    // The request ends on the redirect, and says so whether or not its
    // caller then follows it; a declined one also says why.
    struct Case
    {
        const char* path;
        bool followed;
        QString ended;
        QString declined;
    };
    const Case cases[] = {
        {"/a/b/file", true, QStringLiteral("redirect (302) to %1 not followed").arg(here), QString()},
        {"/a/b/c", true, QStringLiteral("redirect (302) to %1 not followed").arg(here), QString()},
        {"/a/b/d", false, QStringLiteral("redirect (302) to %1 not followed").arg(here),
         QStringLiteral(": the target names another file")},
        {"/a/b/e", true, QStringLiteral("redirect (307) to http://localhost:1 not followed"), QString()},
        {"/a/b/f", false, QStringLiteral("redirect (302) to ftp://localhost not followed"),
         QStringLiteral(": neither http nor https")},
        {"/a/b/g", false, QStringLiteral("redirect (302) without a usable target not followed"),
         QStringLiteral(": invalid target")},
    };
    for (const Case& c : cases) {
        client.setRequestURL(transferUrl(m_Server.url(QString::fromLatin1(c.path))));
        spy.clear();
        client.get(0, 0, nullptr);
        bool error = true;
        ASSERT_TRUE(finished(spy, &error));
        EXPECT_FALSE(error) << c.path;
        EXPECT_EQ(client.errorString(), c.ended) << c.path;
        EXPECT_EQ(client.followRedirect(true), c.followed) << c.path;
        if (!c.followed)
            EXPECT_EQ(client.errorString(), c.ended + c.declined) << c.path;
    }
}

TEST_F(HttpClient, tlsFollowsTheSetting)
{
    if (!m_Server.startTls())
        GTEST_SKIP() << "openssl could not make a certificate";
    m_Server.setResponse("/secure", body("tls body"));
    m_Server.redirect("/down", m_Server.url(QStringLiteral("/secure")).toEncoded());
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(transferUrl(m_Server.tlsUrl(QStringLiteral("/secure"))));

    CSettings::instance()->setSetting(CSetting::IgnoreSslErrors, false);
    CLogCapture log(CLog::LL_Debug);
    client.get(0, 0, nullptr);
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.error(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(client.getLastStatus().m_SslErrors.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("associated certificate:")), 1);

    CSettings::instance()->setSetting(CSetting::IgnoreSslErrors, true);
    spy.clear();
    client.get(0, 0, nullptr);
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(client.getData(), QByteArray("tls body"));

    // https never turns into http.
    client.setRequestURL(transferUrl(m_Server.tlsUrl(QStringLiteral("/down"))));
    spy.clear();
    client.get(0, 0, nullptr);
    ASSERT_TRUE(finished(spy));
    EXPECT_EQ(client.getLastStatusCode(), 302);
    EXPECT_FALSE(client.followRedirect(false));
    EXPECT_EQ(client.getUrl().getScheme(), QStringLiteral("https"));
    CSettings::instance()->setSetting(CSetting::IgnoreSslErrors, false);
}

TEST_F(HttpClient, requestsThatCannotBeSentStillFinish)
{
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/dav/no-slash")), CTransferUrl::eDAV));
    CLogCapture log(CLog::LL_Debug);
    client.mkcol();
    bool error = false;
    ASSERT_TRUE(finished(spy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_Server.requestCount(), 0);

    CHTTPImpl::releaseNAMPool();
    CHTTPImpl after;
    QSignalSpy afterSpy(&after, &CHTTPImpl::requestFinished);
    after.setRequestURL(transferUrl(m_Server.url(QStringLiteral("/x"))));
    after.get(0, 0, nullptr);
    ASSERT_TRUE(finished(afterSpy, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_Server.requestCount(), 0);
    CHTTPImpl::reopenNAMPool();
}

TEST_F(HttpClient, eachThreadHasItsOwnManager)
{
    m_Server.setResponse("/t", body("from a thread"));
    const QUrl address = m_Server.url(QStringLiteral("/t"));
    QByteArray received;
    bool error = true;
    QThread* worker = QThread::create([&] {
        CHTTPImpl client;
        QEventLoop loop;
        QObject::connect(&client, &CHTTPImpl::requestFinished, &loop, [&](bool failed) {
            error = failed;
            loop.quit();
        });
        client.setRequestURL(CTransferUrl(address, CTransferUrl::eKL1));
        client.get(0, 0, nullptr);
        loop.exec();
        received = client.getData();
    });
    QSignalSpy done(worker, &QThread::finished);
    worker->start();
    ASSERT_TRUE(done.wait(60000));
    worker->wait();
    delete worker;
    EXPECT_FALSE(error);
    EXPECT_EQ(received, QByteArray("from a thread"));
}

TEST_F(HttpClient, aRightPasswordIsNotLentToLaterRequests)
{
    // Qt remembers the credentials that worked for a server; a later client
    // on the same thread with a wrong password, or none, must not pass on
    // them.
    Response guarded = body("inside");
    guarded.basicUser = "space";
    guarded.basicPassword = "secret";
    m_Server.setResponse("/s", guarded);
    const CTransferUrl url = transferUrl(m_Server.url(QStringLiteral("/s")));

    struct Case
    {
        QString password;
        bool error;
    } cases[] = {{QStringLiteral("secret"), false}, {QStringLiteral("wrong"), true},
                 {QString(), true},                 {QStringLiteral("secret"), false}};
    for (const Case& c : cases) {
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(url);
        if (!c.password.isNull())
            client.addAuthorization(QStringLiteral("space"), c.password);
        client.get(0, 0, nullptr);
        bool error = !c.error;
        ASSERT_TRUE(finished(spy, &error)) << qPrintable(c.password);
        EXPECT_EQ(error, c.error) << qPrintable(c.password);
        if (!c.error)
            EXPECT_EQ(client.getData(), QByteArray("inside"));
    }
}

// An answer kept in memory that announces more than its bound is refused on
// its headers, before a byte of its body is read: the server here sends the
// headers and then nothing, so only the announced length can end it.
TEST_F(HttpClient, anAnnouncedLengthAboveTheBoundIsRefusedBeforeTheBody)
{
    const qint64 bound = 64 * 1024;
    struct Case {
        const char* path;
        qint64 length;
        bool refused;
    };
    const Case cases[] = {
        {"/over", bound + 1, true},
        {"/at", bound, false},
    };
    for (const Case& c : cases) {
        Response response = body(QByteArray(int(c.length), 'x'));
        if (c.refused)
            response.stallAfter = 0;
        m_Server.setResponse(c.path, response);
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(transferUrl(m_Server.url(QString::fromLatin1(c.path))));
        client.setTimeout(60000);
        client.setNextBodyLimit(bound);
        QElapsedTimer clock;
        clock.start();
        client.get(0, 0, nullptr);
        bool error = false;
        ASSERT_TRUE(finished(spy, &error)) << c.path;
        EXPECT_EQ(error, c.refused) << c.path;
        EXPECT_EQ(client.endedTooLarge(), c.refused) << c.path;
        if (c.refused) {
            EXPECT_EQ(client.error(), QNetworkReply::ProtocolFailure);
            EXPECT_TRUE(client.errorString().contains(QStringLiteral("more than %1 bytes").arg(bound)))
                << client.errorString().toStdString();
            EXPECT_TRUE(client.getData().isEmpty());
            EXPECT_LT(clock.elapsed(), 30000);
        } else {
            EXPECT_EQ(client.getData().size(), c.length);
        }
    }
    m_Server.closeAll();
}
