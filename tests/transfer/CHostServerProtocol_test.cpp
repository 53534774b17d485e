// The request engine of the older host-server protocol on the host stand-in:
// what each request sends (as the stand-in recorded it), how blocks, log
// pages and sessions go, and that every request ends, refused or not.
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "transfer/CHostServerProtocol.h"
#include "transfer/CHostServerTransferStep.h"
#include "transfer/CLogMessage.h"
#include "CTransferTestValues.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

QString header(const QJsonObject& request, const char* name)
{
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

bool hasHeader(const QJsonObject& request, const char* name)
{
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A device that cannot seek: blocks of it could never be sent again.
class CSequentialDevice : public QBuffer
{
public:
    bool isSequential() const override { return true; }
};

// Reaches a request type that has no machine.
class CBareProtocol : public CHostServerProtocol
{
public:
    void startUnknown(const CTransferUrl& url)
    {
        init(url, url.getPath(), CTransferPath(), QByteArray("x"), ERequestType(7), 0);
    }
};

class HostServerProtocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Server.start()) << m_Server.errorString().toStdString();
        ASSERT_TRUE(m_Server.createSpace(QStringLiteral("S"), kPassword));
        m_Protocol.reset(new CHostServerProtocol);
    }
    void TearDown() override { m_Protocol.reset(); }

    CTransferUrl url(const QString& path) const
    {
        CTransferUrl result;
        result.setEncodedUrl(
            QStringLiteral("kl2://S:%1@127.0.0.1:%2/base/S/%3").arg(kPassword).arg(m_Server.port()).arg(path).toUtf8());
        return result;
    }

    // Runs one request; whether it ended with an error.
    template <typename Start>
    bool run(Start start)
    {
        QSignalSpy spy(m_Protocol.get(), &CHostServerProtocol::requestFinished);
        start();
        if (spy.isEmpty())
            EXPECT_TRUE(spy.wait(60000));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_FALSE(m_Protocol->isRunning());
        return spy.isEmpty() ? true : spy.first().first().toBool();
    }

    QList<QJsonObject> requests(const QString& method = QString(), const QString& pathPart = QString()) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : m_Server.requestLog()) {
            if (!method.isEmpty() && line.value(QStringLiteral("method")).toString() != method)
                continue;
            if (!pathPart.isEmpty() && !line.value(QStringLiteral("path")).toString().contains(pathPart))
                continue;
            result.append(line);
        }
        return result;
    }

    void addFault(const QJsonObject& rule)
    {
        int status = 0;
        m_Server.control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{rule}}}, &status);
        ASSERT_EQ(status, 200);
    }

    QByteArray storedBlob() const
    {
        return m_Server.request("GET", "/_standin/blob/S/data/" + kBlob.toUtf8()).body;
    }

    void writePage(const QString& page, const QByteArray& bytes)
    {
        const CStandInProcess::CReply reply =
            m_Server.request("PUT", QStringLiteral("/_standin/log/S/protolog/%1").arg(page).toUtf8(), bytes);
        ASSERT_EQ(reply.status, 200);
    }

    CTestSettings m_Settings;
    CHostStandIn m_Server;
    std::unique_ptr<CHostServerProtocol> m_Protocol;
};

} // namespace

TEST(HostServerLogPages, theNextPageFollowsANumberedPageOnly)
{
    struct Case
    {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"kl2://S:p@h/base/S/protolog/12.log", "/base/S/protolog/13.log"},
        {"kl2://S:p@h/base/S/protolog/7.log", "/base/S/protolog/8.log"},
        {"kl2://S:p@h/base/S/snapshot/0.log", "/base/S/snapshot/1.log"},
        {"kl2://S:p@h/base/S/protolog/last.log", "/base/S/protolog/last.log"},
    };
    for (const Case& c : cases) {
        CTransferUrl from;
        from.setEncodedUrl(c.from);
        EXPECT_EQ(incrementLogPage(from).getPath().toString(), QString::fromLatin1(c.to)) << c.from;
        EXPECT_EQ(incrementLogPage(from).getPassword(), QStringLiteral("p"));
    }
    CLogCapture log(CLog::LL_Debug);
    CTransferUrl odd;
    odd.setEncodedUrl("kl2://S:p@h/base/S/protolog/x.log");
    EXPECT_EQ(incrementLogPage(odd).getPath().toString(), QStringLiteral("/base/S/protolog/x.log"));
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
}

TEST_F(HostServerProtocol, aBlobGoesUpInBlocksAfterASizeQueryWithinASession)
{
    const QByteArray blob = pattern(600000);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    const QByteArray md5 = QCryptographicHash::hash(blob, QCryptographicHash::Md5);
    EXPECT_FALSE(run([&] { m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob), md5); }));
    EXPECT_EQ(storedBlob(), blob);

    const QList<QJsonObject> log = requests();
    ASSERT_EQ(log.size(), 5);
    // The size query: one byte from the start, redirects allowed.
    EXPECT_EQ(log[0].value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(header(log[0], "Seek-Pos"), QStringLiteral("0"));
    EXPECT_EQ(header(log[0], "Maximum-Length"), QStringLiteral("1"));
    EXPECT_EQ(header(log[0], "Redirect"), QStringLiteral("T"));
    // The first write of the folder logs in.
    EXPECT_EQ(log[1].value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(log[1].value(QStringLiteral("body_sha256")).toString(), sha256Hex("LOGIN\r\n"));
    const int sizes[] = {256000, 256000, 88000};
    const char* seeks[] = {nullptr, "256000", "512000"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& put = log[2 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(put.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
        EXPECT_EQ(put.value(QStringLiteral("body_length")).toInt(), sizes[i]);
        if (seeks[i])
            EXPECT_EQ(header(put, "Seek-Pos"), QString::fromLatin1(seeks[i]));
        else
            EXPECT_FALSE(hasHeader(put, "Seek-Pos"));
        EXPECT_EQ(hasHeader(put, "P1MD5Check"), i == 2);
        EXPECT_TRUE(hasHeader(put, "P1Session"));
    }
    EXPECT_EQ(header(log[4], "P1MD5Check"), QString::fromLatin1(md5.toHex()));
}

TEST_F(HostServerProtocol, aSmallBlobSkipsTheSizeQuery)
{
    const QByteArray blob = pattern(9999);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_FALSE(run([&] {
        m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob),
                              QCryptographicHash::hash(blob, QCryptographicHash::Md5));
    }));
    EXPECT_EQ(storedBlob(), blob);
    EXPECT_TRUE(requests(QStringLiteral("GET")).isEmpty());
}

TEST_F(HostServerProtocol, aBrokenUploadResumesFromWhatTheServerHolds)
{
    const QByteArray blob = pattern(600000);
    const QByteArray md5 = QCryptographicHash::hash(blob, QCryptographicHash::Md5);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // The second block dies with the server: the first stays stored.
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("skip"), 1},
              {QStringLiteral("count"), 0},
              {QStringLiteral("action"), QStringLiteral("status")},
              {QStringLiteral("status"), 500}});
    EXPECT_TRUE(run([&] { m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob), md5); }));
    EXPECT_EQ(storedBlob().size(), 256000);

    m_Server.control("DELETE", QStringLiteral("faults"));
    const int before = m_Server.requestLog().size();
    device.seek(0);
    EXPECT_FALSE(run([&] { m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob), md5); }));
    EXPECT_EQ(storedBlob(), blob);
    const QList<QJsonObject> puts = requests(QStringLiteral("PUT")).mid(0);
    QList<QJsonObject> later;
    const QList<QJsonObject> all = m_Server.requestLog();
    for (int i = before; i < all.size(); ++i) {
        if (all[i].value(QStringLiteral("method")).toString() == QStringLiteral("PUT"))
            later.append(all[i]);
    }
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(header(later[0], "Seek-Pos"), QStringLiteral("256000"));
    EXPECT_EQ(header(later[1], "Seek-Pos"), QStringLiteral("512000"));
}

TEST_F(HostServerProtocol, aRefusedBlockIsSentAgainSmallerFromItsStart)
{
    const QByteArray blob = pattern(600000);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("count"), 0},
              {QStringLiteral("action"), QStringLiteral("body_limit")},
              {QStringLiteral("max"), 200000}});
    EXPECT_FALSE(run([&] {
        m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob),
                              QCryptographicHash::hash(blob, QCryptographicHash::Md5));
    }));
    // No hole: the whole blob arrived and passed its MD5.
    EXPECT_EQ(storedBlob(), blob);
    const QList<QJsonObject> puts = requests(QStringLiteral("PUT"));
    ASSERT_GE(puts.size(), 2);
    EXPECT_EQ(puts[0].value(QStringLiteral("body_length")).toInt(), 256000);
    EXPECT_EQ(puts[1].value(QStringLiteral("body_length")).toInt(), 128000);
    EXPECT_FALSE(hasHeader(puts[1], "Seek-Pos"));
}

TEST_F(HostServerProtocol, aServerRefusingEveryBlockEndsTheUpload)
{
    const QByteArray blob = pattern(20000);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("count"), 0},
              {QStringLiteral("action"), QStringLiteral("body_limit")},
              {QStringLiteral("max"), 0}});
    EXPECT_TRUE(run([&] { m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob), QByteArray()); }));
    EXPECT_EQ(requests(QStringLiteral("PUT")).size(), 4);
}

TEST_F(HostServerProtocol, uploadsThatCannotStartStillEnd)
{
    // No device.
    EXPECT_TRUE(run([&] { m_Protocol->uploadBlob(nullptr, url(QStringLiteral("data/") + kBlob), QByteArray()); }));
    // A device that cannot go back to a block's start.
    CLogCapture log(CLog::LL_Debug);
    CSequentialDevice sequential;
    sequential.setData(pattern(100));
    ASSERT_TRUE(sequential.open(QIODevice::ReadOnly));
    EXPECT_TRUE(run([&] { m_Protocol->uploadBlob(&sequential, url(QStringLiteral("data/") + kBlob), QByteArray()); }));
    EXPECT_GE(log.assertions(QStringLiteral("!dev->isSequential()")), 1);
    EXPECT_TRUE(requests(QStringLiteral("PUT")).isEmpty());
    // A request type without a machine.
    CBareProtocol bare;
    QSignalSpy spy(&bare, &CHostServerProtocol::requestFinished);
    bare.startUnknown(url(QStringLiteral("x")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.first().first().toBool());
    EXPECT_EQ(log.assertions(QStringLiteral("initialStep")), 1);
    // A download without a device.
    EXPECT_TRUE(run([&] { m_Protocol->downloadBlob(url(QStringLiteral("data/") + kBlob), nullptr); }));
}

TEST_F(HostServerProtocol, aMessageIsAppendedToLastLogWithinASession)
{
    const QByteArray frame = CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc");
    EXPECT_FALSE(run([&] { m_Protocol->uploadMessage(frame, url(QStringLiteral("protolog/last.log"))); }));
    EXPECT_EQ(m_Server.request("GET", "/_standin/log/S/protolog/last.log").body, frame);
    const QList<QJsonObject> log = requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].value(QStringLiteral("body_sha256")).toString(), sha256Hex("LOGIN\r\n"));
    EXPECT_EQ(log[1].value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    EXPECT_TRUE(log[1].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/base/S/protolog/last.log")));
    EXPECT_EQ(header(log[1], "Seek-Pos"), QStringLiteral("EOF"));
    EXPECT_EQ(log[1].value(QStringLiteral("body_sha256")).toString(), sha256Hex(frame));

    // A second append in the same session needs no new log-in.
    EXPECT_FALSE(run([&] { m_Protocol->uploadMessage(frame, url(QStringLiteral("protolog/last.log"))); }));
    EXPECT_EQ(requests(QStringLiteral("POST")).size(), 1);
}

TEST_F(HostServerProtocol, aMessageRefusedEveryTimeIsSentFourTimes)
{
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("count"), 0},
              {QStringLiteral("action"), QStringLiteral("status")},
              {QStringLiteral("status"), 400}});
    const QByteArray frame = CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc");
    EXPECT_TRUE(run([&] { m_Protocol->uploadMessage(frame, url(QStringLiteral("protolog/last.log"))); }));
    EXPECT_EQ(requests(QStringLiteral("PUT")).size(), 4);
    EXPECT_EQ(m_Protocol->getLastResults(ATransfer::ePutLog).size(), requests().size());
}

TEST_F(HostServerProtocol, warningsNeverCarryTheAccessPassword)
{
    CLogCapture log(CLog::LL_Debug);
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("count"), 0},
              {QStringLiteral("action"), QStringLiteral("status")},
              {QStringLiteral("status"), 403}});
    QBuffer device;
    device.setData(pattern(100));
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_TRUE(run([&] { m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob), QByteArray()); }));
    EXPECT_GE(log.count(QStringLiteral("reset upload")), 1);
    EXPECT_GE(log.count(QStringLiteral("no MD5 check for this blob")), 1);
    EXPECT_EQ(log.count(kPassword), 0);
}

TEST_F(HostServerProtocol, deletingAMissingBlobSucceedsARefusedOneFails)
{
    EXPECT_FALSE(run([&] { m_Protocol->del(url(QStringLiteral("data/") + kBlob)); }));
    addFault({{QStringLiteral("method"), QStringLiteral("POST")},
              {QStringLiteral("path"), QStringLiteral("/data/")},
              {QStringLiteral("action"), QStringLiteral("status")},
              {QStringLiteral("status"), 200},
              {QStringLiteral("errorcode"), -25012}});
    EXPECT_TRUE(run([&] { m_Protocol->del(url(QStringLiteral("data/") + kBlob)); }));
}

TEST_F(HostServerProtocol, aPageThatDoesNotExistYetIsReadFromLastLog)
{
    const QByteArray frame = CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc");
    writePage(QStringLiteral("last.log"), frame + frame);
    QTemporaryFile buffer;
    ASSERT_TRUE(buffer.open());
    EXPECT_FALSE(run([&] {
        m_Protocol->pollLog(url(QStringLiteral("protolog/0.log")), url(QStringLiteral("protolog/last.log")), &buffer,
                           quint64(frame.size()));
    }));
    EXPECT_FALSE(m_Protocol->changeLogPage());
    buffer.seek(0);
    EXPECT_EQ(buffer.readAll(), frame);
    // Numbered page, "last.log", the numbered page again; nothing moved.
    const QList<QJsonObject> log = requests();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/0.log")));
    EXPECT_EQ(header(log[0], "Seek-Pos"), QString::number(frame.size()));
    EXPECT_TRUE(log[1].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/last.log")));
    EXPECT_TRUE(log[2].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/0.log")));
}

TEST_F(HostServerProtocol, aFinishedPageLeadsToTheNextPageFromItsStart)
{
    const QByteArray frame = CLogMessage::serialize("0123456789ABCDEF0123456789ABCDEF", "abc");
    writePage(QStringLiteral("0.log"), frame);
    writePage(QStringLiteral("last.log"), frame + frame);
    QTemporaryFile buffer;
    ASSERT_TRUE(buffer.open());
    EXPECT_FALSE(run([&] {
        m_Protocol->pollLog(url(QStringLiteral("protolog/0.log")), url(QStringLiteral("protolog/last.log")), &buffer,
                           quint64(frame.size()));
    }));
    EXPECT_TRUE(m_Protocol->changeLogPage());
    buffer.seek(0);
    EXPECT_EQ(buffer.readAll(), frame + frame);
    const QList<QJsonObject> gets = requests(QStringLiteral("GET"));
    ASSERT_GE(gets.size(), 3);
    EXPECT_TRUE(gets[1].value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/1.log")));
    EXPECT_EQ(header(gets[1], "Seek-Pos"), QStringLiteral("0"));
    EXPECT_EQ(header(gets[2], "Seek-Pos"), QStringLiteral("0"));
}

TEST_F(HostServerProtocol, lastLogReadBeyondEightMiBIsClosedUnderItsPageNumber)
{
    const quint64 big = CHostServerProtocol::s_MoveLogOffset;
    writePage(QStringLiteral("last.log"), QByteArray(int(big) + 100, 'x'));
    struct Case
    {
        quint64 seek;
        bool moved;
    };
    for (const Case& c : {Case{big, false}, Case{big + 1, true}}) {
        SCOPED_TRACE(c.seek);
        QTemporaryFile buffer;
        ASSERT_TRUE(buffer.open());
        const int before = requests(QStringLiteral("POST")).size();
        EXPECT_FALSE(run([&] {
            m_Protocol->pollLog(url(QStringLiteral("protolog/0.log")), url(QStringLiteral("protolog/last.log")),
                               &buffer, c.seek);
        }));
        EXPECT_EQ(buffer.size(), qint64(big + 100 - c.seek));
        const QList<QJsonObject> posts = requests(QStringLiteral("POST"));
        QStringList bodies;
        for (int i = before; i < posts.size(); ++i)
            bodies << posts[i].value(QStringLiteral("body_sha256")).toString();
        EXPECT_EQ(bodies.contains(sha256Hex("RENAME\r\n0.log")), c.moved);
    }
    // Moved: the page is closed and "last.log" begins afresh.
    EXPECT_EQ(m_Server.request("GET", "/_standin/log/S/protolog/0.log").body.size(), int(big) + 100);
}

TEST_F(HostServerProtocol, aWrongMd5AsksTheServerForTheStoredSizeAgain)
{
    const QByteArray blob = pattern(600000);
    QBuffer device;
    device.setData(blob);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // The last block is answered "wrong MD5" once.
    addFault({{QStringLiteral("method"), QStringLiteral("PUT")},
              {QStringLiteral("skip"), 2},
              {QStringLiteral("action"), QStringLiteral("status")},
              {QStringLiteral("status"), 200},
              {QStringLiteral("errorcode"), -2}});
    EXPECT_FALSE(run([&] {
        m_Protocol->uploadBlob(&device, url(QStringLiteral("data/") + kBlob),
                               QCryptographicHash::hash(blob, QCryptographicHash::Md5));
    }));
    EXPECT_TRUE(storedBlob() == blob);
    QStringList methods;
    for (const QJsonObject& line : requests())
        methods << line.value(QStringLiteral("method")).toString();
    // Size, log-in, three blocks (the last refused), size again, then on.
    ASSERT_GE(methods.size(), 7);
    EXPECT_EQ(methods.mid(0, 6), (QStringList{"GET", "POST", "PUT", "PUT", "PUT", "GET"}));
}
