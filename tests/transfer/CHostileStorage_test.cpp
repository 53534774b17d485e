// The HTTP client and the WebDAV storage against a storage server that
// answers like an attacker (the WebDAV stand-in's hostile modes): bodies far
// past their bound, coded bodies, a trickle, a redirect loop, a challenge
// without credentials and a deleted file listed for ever. Each ends as a
// clear error in bounded time and memory and leaves nothing behind.
#include "CHttpRequestWait.h"
#include "kernel/CSettings.h"
#include "support/AddressSanitizer.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CWebDavStandIn.h"
#include "transfer/CDAV2.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CWebDAV2.h"
#include "transfer/CWebDAVSteps.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>

namespace {

const qint64 kMiB = 1024 * 1024;

// The address sanitizer keeps freed memory in quarantine (256 MiB by
// default), so freed buffers count towards the peak there.
#ifdef KL_TEST_ASAN
const qint64 kPeakGrowthBound = 256 * kMiB;
#else
const qint64 kPeakGrowthBound = 100 * kMiB;
#endif

// The peak resident size of this process so far, in bytes.
qint64 peakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

class HostileStorage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Server.start()) << m_Server.errorString().toStdString();
        for (const char* folder : {"/S/log/0L", "/S/data"})
            ASSERT_TRUE(QDir().mkpath(m_Server.root() + QLatin1String(folder)));
    }

    bool hostile(const QJsonObject& rules, const QJsonObject& redirects = {}) const
    {
        return m_Server.configure({{QStringLiteral("hostile"), rules}, {QStringLiteral("redirects"), redirects}});
    }
    CTransferUrl url(const QString& path) const { return CTransferUrl(m_Server.davUrl(path), CTransferUrl::eDAV); }
    CTransferUrl spaceUrl() const { return url(QStringLiteral("S/")); }
    QString serverFile(const QString& below) const { return m_Server.root() + QLatin1Char('/') + below; }

    // The log lines for a path. A request is logged before its answer, a
    // streamed answer's outcome ("sent", "cut") once its stream ended: with
    // wanted > 0 this waits (bounded) for that many lines, each with its
    // outcome when it was streamed.
    QList<QJsonObject> logged(const QString& path, int wanted = 0) const
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QList<QJsonObject> result;
            bool outcomesIn = true;
            for (const QJsonObject& line : m_Server.requestLog()) {
                if (line.value(QStringLiteral("path")).toString() != path)
                    continue;
                result.append(line);
                outcomesIn = outcomesIn && (!line.contains(QStringLiteral("stream")) ||
                                            line.contains(QStringLiteral("sent")));
            }
            if ((result.size() >= wanted && outcomesIn) || clock.elapsed() > 30000)
                return result;
            QThread::msleep(20);
        }
    }

    // Runs one storage operation to its one result.
    static ATransfer run(CDAV2& protocol, const std::function<void()>& operation)
    {
        QSignalSpy spy(&protocol, &ATransferProtocol::doRequestFinished);
        operation();
        if (spy.isEmpty())
            spy.wait(120000);
        if (spy.isEmpty())
            return ATransfer::makeProtocolError(false, ATransfer::eNoJob, ATransfer::eProtocolNoData,
                                                CHTTPImpl::CStatus());
        return spy.first().first().value<ATransfer>();
    }

    CTestSettings m_Settings;
    CWebDavStandIn m_Server;
};

QJsonObject rule(const QString& mode, const QJsonObject& more = {})
{
    QJsonObject result = more;
    result.insert(QStringLiteral("mode"), mode);
    return result;
}

} // namespace

TEST_F(HostileStorage, aGigabyteAnswerFailsJustPastItsBoundInBoundedMemory)
{
    // A gigabyte at the pace of a fast link (about 100 MB a second): on
    // loopback at full speed Qt's network thread would read its socket
    // ahead of the reply, unbounded, unless the reply's read bound reaches
    // that thread. Below "S/" it comes with its Content-Length, below "C/"
    // in chunks with no length said; both must be refused at the bound, not
    // left idling until the progress time-out.
    // The chunked one comes at full speed: Qt's network thread then holds
    // whole chunks it has read and hands them on only as the reply is read.
    const auto huge = [](bool chunked) {
        return rule(QStringLiteral("huge"), {{QStringLiteral("bytes"), double(1024 * kMiB)},
                                            {QStringLiteral("rate"), chunked ? 0.0 : 100e6},
                                            {QStringLiteral("chunked"), chunked}});
    };
    ASSERT_TRUE(hostile({{QStringLiteral("/S/"), huge(false)}, {QStringLiteral("/C/"), huge(true)}}));
    // A stalled answer shows as a time-out after 10 s instead of 120 s; the
    // first answer still gets a minute.
    CSettings::instance()->setSetting(CSetting::HttpTimeout, 10000);
    const qint64 before = peakMemory();

    // A listing (bound 4 MiB), a GET kept in memory with a bound of its own
    // (1 MiB here) and a host-server GET (a log page) kept for the end.
    enum Kind { eListing, eGet, eHostGet };
    struct Case
    {
        const char* path;
        Kind kind;
        qint64 bound;
    };
    const Case cases[] = {
        {"S/data/L", eListing, CHTTPImpl::s_ListingBodyLimit},
        {"S/data/G", eGet, kMiB},
        {"C/data/L", eListing, CHTTPImpl::s_ListingBodyLimit},
        {"C/data/G", eGet, kMiB},
        {"C/data/H", eHostGet, kMiB},
    };
    for (const Case& c : cases) {
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(c.kind == eHostGet
                                 ? CTransferUrl(m_Server.davUrl(QString::fromLatin1(c.path)), CTransferUrl::eKL2)
                                 : url(QString::fromLatin1(c.path)));
        client.setTimeout(60000);
        switch (c.kind) {
        case eListing:
            client.propfind(CHTTPImpl::eQueryProperties, 0);
            break;
        case eGet:
            client.setNextBodyLimit(c.bound);
            client.get(0, 0, nullptr);
            break;
        case eHostGet:
            client.setNextBodyLimit(c.bound);
            client.hostServerGet(CHTTPImpl::CDownloadRange());
            break;
        }
        bool error = false;
        ASSERT_TRUE(requestFinished(spy, 120000, &error)) << c.path;
        EXPECT_TRUE(error) << c.path;
        // Refused, not timed out: the error names the bound.
        EXPECT_EQ(client.error(), QNetworkReply::ProtocolFailure) << c.path;
        EXPECT_TRUE(client.errorString().contains(QStringLiteral("more than %1 bytes").arg(c.bound)))
            << c.path << " " << client.errorString().toStdString();
        EXPECT_TRUE(client.getData().isEmpty()) << c.path;
        // The server saw the connection closed far short of the gigabyte
        // (what it counts as sent includes the kernel's buffers of both
        // sockets).
        const QList<QJsonObject> lines = logged(QLatin1Char('/') + QString::fromLatin1(c.path), 1);
        ASSERT_EQ(lines.size(), 1) << c.path;
        EXPECT_TRUE(lines.first().value(QStringLiteral("cut")).toBool()) << c.path;
        EXPECT_LT(lines.first().value(QStringLiteral("sent")).toDouble(), double(c.bound + 64 * kMiB)) << c.path;
    }

    // A message file of the log is no larger than a listing, however it is
    // sent.
    for (const char* space : {"S/", "C/"}) {
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.getLog({}, url(QString::fromLatin1(space)), QSharedPointer<CDAV2::CDAVLogPos>::create(0, 10),
                            CPath(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        EXPECT_TRUE(result.hasError()) << space;
        EXPECT_EQ(result.getStatus().error(), QNetworkReply::ProtocolFailure) << space;
    }
    EXPECT_LT(peakMemory() - before, kPeakGrowthBound);
}

TEST_F(HostileStorage, failedBlobDownloadsLeaveNoFileAndSayWhy)
{
    // A gzip bomb whatever was asked, a redirect to itself, a missing blob.
    ASSERT_TRUE(hostile({{QStringLiteral("/S/data/R1"),
                          rule(QStringLiteral("gzip"), {{QStringLiteral("bytes"), double(256 * kMiB)}})}},
                        {{QStringLiteral("/S/data/R2"), QStringLiteral("/S/data/R2")}}));
    QTemporaryDir local;
    struct Case
    {
        const char* blob;
        QNetworkReply::NetworkError error;
        const char* text;
    };
    const Case cases[] = {
        {"R1", QNetworkReply::ProtocolFailure, "content coding \"gzip\""},
        {"R2", QNetworkReply::TooManyRedirectsError, "too many redirects"},
        {"R3", QNetworkReply::ContentNotFoundError, ""},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.blob);
        // Whatever a file of that name held before is no blob.
        QFile old(local.filePath(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("stale") == 5);
        old.close();
        CDAV2 protocol;
        QElapsedTimer clock;
        clock.start();
        const ATransfer result = run(protocol, [&] { protocol.getBlob(spaceUrl(), name, CPath(local.path()), 0); });
        EXPECT_LT(clock.elapsed(), 10000) << c.blob;
        EXPECT_TRUE(result.hasError()) << c.blob;
        EXPECT_EQ(result.getStatus().error(), c.error) << c.blob << " " << result.toString().toStdString();
        EXPECT_TRUE(result.getStatus().m_ErrorString.contains(QString::fromLatin1(c.text)))
            << result.getStatus().m_ErrorString.toStdString();
        EXPECT_FALSE(QFile::exists(local.filePath(name))) << c.blob;
    }
    // Nothing is asked for with a content coding.
    const QList<QJsonObject> bomb = logged(QStringLiteral("/S/data/R1"), 1);
    ASSERT_FALSE(bomb.isEmpty());
    for (const QJsonObject& line : bomb)
        EXPECT_EQ(line.value(QStringLiteral("Accept-Encoding")).toString(), QStringLiteral("identity"));
}

TEST_F(HostileStorage, aTrickleEndsAtTheRateFloorWhileASteadyLongerTransferPasses)
{
    ASSERT_TRUE(hostile({{QStringLiteral("/S/data/slow"),
                          rule(QStringLiteral("trickle"), {{QStringLiteral("bytes"), 1000}, {QStringLiteral("interval"), 1.0}})},
                         {QStringLiteral("/S/data/steady"),
                          rule(QStringLiteral("trickle"), {{QStringLiteral("bytes"), 256 * 1024},
                                                           {QStringLiteral("chunk"), 8192},
                                                           {QStringLiteral("interval"), 0.05}})}}));
    // At least 16 KiB a second after a grace of 800 ms. The steady body
    // runs at about 160 KiB a second, for far longer than the grace.
    struct Case
    {
        const char* path;
        bool fails;
    };
    for (const Case& c : {Case{"S/data/slow", true}, Case{"S/data/steady", false}}) {
        CHTTPImpl client;
        client.setRateFloor(16 * 1024, 800);
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        client.setRequestURL(url(QString::fromLatin1(c.path)));
        QBuffer body;
        body.open(QIODevice::ReadWrite);
        QElapsedTimer clock;
        clock.start();
        client.get(0, 0, &body);
        bool error = !c.fails;
        ASSERT_TRUE(requestFinished(spy, 60000, &error)) << c.path;
        EXPECT_EQ(error, c.fails) << c.path << " " << client.errorString().toStdString();
        EXPECT_EQ(client.endedTooSlow(), c.fails) << c.path;
        if (c.fails) {
            EXPECT_EQ(client.error(), QNetworkReply::TimeoutError);
            EXPECT_GE(clock.elapsed(), 700);
            EXPECT_LT(clock.elapsed(), 5000);
        } else {
            EXPECT_EQ(body.size(), 256 * 1024);
            EXPECT_GT(clock.elapsed(), 800);
        }
    }

    // A blob download from the trickle: its resumed tries spend their
    // budget, so the download ends and leaves no file.
    QTemporaryDir local;
    CDAV2 protocol;
    protocol.machine()->client()->setRateFloor(16 * 1024, 500);
    QElapsedTimer clock;
    clock.start();
    const ATransfer result = run(protocol, [&] {
        protocol.getBlob(spaceUrl(), QStringLiteral("slow"), CPath(local.path()), 0);
    });
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(result.getStatus().error(), QNetworkReply::TimeoutError);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("slow"))));
}

TEST_F(HostileStorage, aChallengeWithoutCredentialsEndsTheRequestOnce)
{
    ASSERT_TRUE(hostile({{QStringLiteral("/S/"),
                          rule(QStringLiteral("status"),
                               {{QStringLiteral("status"), 401},
                                {QStringLiteral("headers"),
                                 QJsonObject{{QStringLiteral("WWW-Authenticate"), QStringLiteral("Basic realm=\"S\"")}}}})}}));
    CLogCapture log(CLog::LL_Debug);
    CHTTPImpl client;
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(url(QStringLiteral("S/data/")));
    client.propfind(CHTTPImpl::eQueryProperties, 1);
    bool error = false;
    ASSERT_TRUE(requestFinished(spy, 30000, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(client.getLastStatusCode(), 401);
    // A second end, or Qt's complaint about one, would show here.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(spy.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("no credentials supplied")), 1);
    EXPECT_EQ(log.count(QStringLiteral("only be called once")), 0);
}

TEST_F(HostileStorage, aBlobUploadThatGivesUpWaitingForItsDeletedPartFails)
{
    // A temporary file of an earlier try, listed for ever once deleted.
    QFile part(serverFile(QStringLiteral("S/data/R1_part")));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write("old") == 3);
    part.close();
    ASSERT_TRUE(m_Server.configure({{QStringLiteral("listed_after_delete"), 1e9}}));
    QTemporaryDir local;
    QFile up(local.filePath(QStringLiteral("up")));
    ASSERT_TRUE(up.open(QIODevice::WriteOnly) && up.write("blob content") == 12);
    up.close();

    CDAV2 protocol;
    const ATransfer result = run(protocol, [&] {
        protocol.putBlob(CPath(up.fileName()), spaceUrl(), QStringLiteral("R1"), QByteArray(),
                         ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_TRUE(result.hasError()) << result.toString().toStdString();
    EXPECT_TRUE(result.getStatus().m_ErrorString.contains(QStringLiteral("still lists the deleted file")))
        << result.getStatus().m_ErrorString.toStdString();
    int listings = 0;
    for (const QJsonObject& line : logged(QStringLiteral("/S/data/R1_part"))) {
        EXPECT_NE(line.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
        listings += line.value(QStringLiteral("method")).toString() == QStringLiteral("PROPFIND");
    }
    EXPECT_EQ(listings, CWebDavDeleteStage::s_MaxWaits);
    EXPECT_FALSE(QFile::exists(serverFile(QStringLiteral("S/data/R1"))));
}
