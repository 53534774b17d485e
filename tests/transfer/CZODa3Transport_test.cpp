// The ZODa3 transport and its block loops against the host stand-in: the
// envelope and its authorisation, what an unauthenticated reply may and may
// not change, redirects, the second try after a refused time stamp, the log
// of several Spaces, uploads in blocks and downloads that end only when the
// blob is whole.
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CHashSha256.h"
#include "kernel/CSettings.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include <QBuffer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kAuth42 = "hDlelejFuk1MqbRwz8m2yiRqIStyQUClvDdqoJCG684";
const QByteArray kEnvelope42 =
    R"({"type":"spaces","cont":"getlog","auth":"hDlelejFuk1MqbRwz8m2yiRqIStyQUClvDdqoJCG684","slist":[{"spid":42,"err":0,"rlen":0,"npos":"0_0"}]})";
const QByteArray kTail42 = "MfcrQ-e4xtbEyZcPgcqpR303CgByXRCgAv42MaGzJmI";
const CHTTPImpl::CStatus kOk(0, 200, QStringLiteral("GET"), {}, QString());

QByteArray tailOf(const QByteArray& json, const QByteArray& keys)
{
    return CHashSha256::hash(json + keys).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A setting changed for one test.
struct CTransportSettingScope
{
    CTransportSettingScope(CSetting::ID id, long long value) : m_Id(id)
    {
        m_Previous = CSettings::instance()->getSettingAsInt(id);
        CSettings::instance()->setSetting(id, value);
    }
    ~CTransportSettingScope() { CSettings::instance()->setSetting(m_Id, m_Previous); }
    CSetting::ID m_Id;
    long long m_Previous;
};

class ZODa3Transport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("43"), QStringLiteral("0123abcd")));
        ASSERT_TRUE(m_World.addSpace(1, {{QStringLiteral("URL"), spaceText("42:s3cr3tkey")}}));
        ASSERT_TRUE(m_World.addSpace(2, {{QStringLiteral("URL"), spaceText("43:0123abcd")}}));
        ASSERT_TRUE(m_World.addSpace(3, {{QStringLiteral("URL"), spaceText("44:gone")}}));
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()),
                                    QStringLiteral("3.7.5")));
        m_World.reload();
        ASSERT_FALSE(m_World.space(1).isNull());
        m_Url = url(1);
        m_Stored.clear();
        CZODa3Neighbours::storeHostInfo = [this](const QString& server, const QList<quint32>& ids, CDBHost& host) {
            m_Stored.append({server, host.getTimeDiff()});
            Q_UNUSED(ids)
            return true;
        };
    }
    void TearDown() override { CZODa3Neighbours::storeHostInfo = CZODa3Neighbours::storeHostInfoInSpaceManager; }

    QString spaceText(const char* userInfo) const
    {
        return QStringLiteral("kl2://%1@127.0.0.1:%2/base").arg(QLatin1String(userInfo)).arg(m_Host.port());
    }
    CTransferUrl url(quint32 spaceId) { return m_World.space(spaceId)->getSpaceURL(); }

    std::function<CV3Args()> listSnap(CHostServerProtocolV3Private* d, const CTransferUrl& url)
    {
        return [d, url]() {
            CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "listsnap");
            args.addSpidRid(url, 0);
            args.addAuthArg(url, true);
            return args;
        };
    }
    // The upload builder of a blob, as the blob command makes it.
    CHostServerProtocolV3Private::BlockArgs putBlob(CHostServerProtocolV3Private* d, const QByteArray& name,
                                                    QIODevice* source, const QByteArray& fileMd5)
    {
        const CTransferUrl u = m_Url;
        return [d, u, name, source, fileMd5](qint64 offset, qint64 length, const QByteArray& md5) {
            CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "putblob");
            args.addPath('/' + name);
            args.addSpidRid(u, 0);
            args.addArg("boff", offset);
            args.addArg("dlen", length);
            args.addArg("bmd5", md5.toHex());
            if (source->atEnd())
                args.addArg("fmd5", fileMd5.toHex());
            args.addAuthArg(u, true);
            return args;
        };
    }
    std::function<CV3Args()> lenBlob(CHostServerProtocolV3Private* d, const QByteArray& name)
    {
        const CTransferUrl u = m_Url;
        return [d, u, name]() {
            CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "lenblob");
            args.addPath('/' + name);
            args.addSpidRid(u, 0);
            args.addAuthArg(u, true);
            return args;
        };
    }
    CHostServerProtocolV3Private::DownloadArgs getBlob(CHostServerProtocolV3Private* d, const QByteArray& name)
    {
        const CTransferUrl u = m_Url;
        return [d, u, name](qint64 offset, qint64 length) {
            CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "getblob");
            args.addPath('/' + name);
            args.addSpidRid(u, 0);
            args.addArg("boff", offset);
            args.addArg("dlen", length);
            args.addAuthArg(u, true);
            return args;
        };
    }
    ATransfer upload(CHostServerProtocolV3& protocol, const QByteArray& name, const QByteArray& data,
                     bool noResume = true)
    {
        QBuffer source;
        source.setData(data);
        source.open(QIODevice::ReadOnly);
        CHostServerProtocolV3Private* d = protocol.d_func();
        return d
            ->sendFile(ATransfer::ePutBlob, m_Url, putBlob(d, name, &source, CHashMd5::hash(data)), lenBlob(d, name),
                       &source, 1, noResume)
            .transfer;
    }
    bool addRule(const QJsonObject& rule)
    {
        int status = 0;
        m_Host.control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{rule}}}, &status);
        return status == 200;
    }
    QList<QJsonObject> requestsTo(const QString& command) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& line : m_Host.requestLog()) {
            if (line.value(QStringLiteral("path")).toString().contains(QLatin1Char('/') + command + QLatin1Char('/')))
                found.append(line);
        }
        return found;
    }

    CTestSpaces m_World;
    CHostStandIn m_Host;
    CTransferUrl m_Url;
    QList<QPair<QString, qint64>> m_Stored;
};

std::tuple<int, int, int> v375()
{
    return std::make_tuple(3, 7, 5);
}

QMap<QString, KLID> ids42()
{
    return {{QStringLiteral("42"), KLID(KLID::eSpace, 1)}};
}

} // namespace

TEST_F(ZODa3Transport, envelopesAreJudgedByTheirTail)
{
    using P = CHostServerProtocolV3Private;
    struct Case
    {
        const char* what;
        QByteArray body;
        ATransfer::ProtocolError protocol;
        int code;
        const char* log;
    };
    QByteArray changed = kTail42;
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    const QByteArray exception = R"({"type":"exception","err":-25012,"msg":"x"})";
    const QByteArray withStatus = R"({"type":"exception","err":-25012,"msg":"x","stat":4})";
    const Case cases[] = {
        {"the document's reply", kEnvelope42 + kTail42, ATransfer::eProtocolNoError, 0, nullptr},
        {"padded tail", kEnvelope42 + kTail42 + "=", ATransfer::eProtocolNoError, 0, nullptr},
        {"progress lines first", "#pib=0\n#pib=10\n" + kEnvelope42 + kTail42, ATransfer::eProtocolNoError, 0,
         nullptr},
        {"one tail character changed", kEnvelope42 + changed, ATransfer::eProtocolAuthenticationError, 0,
         "Authorization failed"},
        {"one character after the JSON is no tail", kEnvelope42 + "x", ATransfer::eProtocolAuthenticationError, 0,
         "no remote authorisation hash sent"},
        {"an exception without tail", exception, ATransfer::eProtocolNoError, -25012, "ZODa3 Exception: ("},
        {"an exception with status flags", withStatus, ATransfer::eProtocolAuthenticationError, 0,
         "Exception contains status?"},
        {"a line that is no progress line", "#x\n" + kEnvelope42 + kTail42, ATransfer::eProtocolUnexpectedHTMLPage, 0,
         "failed to remove checksum progress"},
        {"no JSON", "<html>proxy</html>", ATransfer::eProtocolUnexpectedHTMLPage, 0, "invalid json reply"},
        {"another request's code",
         QByteArray(kEnvelope42).replace(kAuth42, "other") + tailOf(QByteArray(kEnvelope42).replace(kAuth42, "other"),
                                                                    "s3cr3tkey"),
         ATransfer::eProtocolAuthenticationError, 0, "auth code mismatch"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        const COneSpaceReply reply = P::parseAndHandleOneSpaceReply(c.body, kOk, kAuth42, ids42());
        EXPECT_EQ(reply.transfer.getProtocolError(), c.protocol) << c.what;
        EXPECT_EQ(int(reply.transfer.getHostServerErrorCode()), c.code) << c.what;
        if (c.protocol == ATransfer::eProtocolNoError && c.code == 0)
            EXPECT_EQ(reply.npos, QStringLiteral("0_0")) << c.what;
        if (c.log)
            EXPECT_GE(log.count(QLatin1String(c.log)), 1) << c.what;
    }

    // A served request with an empty body answered nothing.
    const CSpacesReply empty = P::parseAndHandleSpacesReply(QByteArray(), kOk, kAuth42, ids42());
    EXPECT_EQ(empty.transfer.getProtocolError(), ATransfer::eProtocolNoData);
    EXPECT_TRUE(empty.transfer.hasError());

    // No reply at all is the request's network error.
    const CSpacesReply none = P::parseAndHandleSpacesReply(
        QByteArray(), CHTTPImpl::CStatus(QNetworkReply::ConnectionRefusedError, 0, QStringLiteral("GET"), {}, {}),
        kAuth42, ids42());
    EXPECT_EQ(none.transfer.getStatus().m_Error, int(QNetworkReply::ConnectionRefusedError));
    EXPECT_TRUE(none.transfer.hasError());
}

TEST(ZODa3Body, theBodySplitsAtTheFirstBlankLine)
{
    QByteArray envelope;
    QByteArray payload;
    CHostServerProtocolV3Private::splitBody("\n\n{}", envelope, payload);
    EXPECT_EQ(envelope, QByteArray("\n\n{}"));
    EXPECT_TRUE(payload.isEmpty());
    CHostServerProtocolV3Private::splitBody("{}T\n\nP\n\nQ", envelope, payload);
    EXPECT_EQ(envelope, QByteArray("{}T"));
    EXPECT_EQ(payload, QByteArray("P\n\nQ"));
    QByteArray text = "#pib=1";
    EXPECT_FALSE(CHostServerProtocolV3Private::eatChecksumProgress(text));
    EXPECT_EQ(text, QByteArray("#pib=1"));
}

TEST_F(ZODa3Transport, aMissingSpaceIsTakenOffZODa3OnlyByAnAuthenticReply)
{
    const QByteArray json =
        R"({"type":"spaces","cont":"getlog","auth":"A","slist":[{"spid":42,"err":0},{"spid":44,"err":-25010}]})";
    const QMap<QString, KLID> ids{{QStringLiteral("42"), KLID(KLID::eSpace, 1)},
                                  {QStringLiteral("44"), KLID(KLID::eSpace, 3)}};
    CLogCapture log;
    CHostServerProtocolV3Private::parseAndHandleSpacesReply(json + tailOf(json, "forged"), kOk, "A", ids);
    EXPECT_TRUE(m_World.space(3)->isZODa3Compatible()) << "a forged reply must not move a Space";
    // The missing Space adds no key; the other one does.
    CHostServerProtocolV3Private::CReplyCheck check;
    const CSpacesReply reply =
        CHostServerProtocolV3Private::parseAndHandleSpacesReply(json + tailOf(json, "s3cr3tkey"), kOk, "A", ids, &check);
    EXPECT_FALSE(reply.transfer.hasError());
    EXPECT_TRUE(check.authentic);
    EXPECT_FALSE(m_World.space(3)->isZODa3Compatible());
    EXPECT_TRUE(m_World.space(1)->isZODa3Compatible());
    EXPECT_EQ(log.count(QStringLiteral("disabling ZODa3 for ")), 1);
}

TEST_F(ZODa3Transport, twoRedirectsAreFollowedAThirdIsTooManyADeclinedOneFails)
{
    for (int redirects : {2, 3}) {
        ASSERT_TRUE(addRule({{"path", "/listsnap/"}, {"action", "redirect"}, {"count", redirects}}));
        CHostServerProtocolV3 protocol(v375(), 0);
        CHostServerProtocolV3Private* d = protocol.d_func();
        const COneSpaceReply reply =
            d->getOneSpaceChecked(ATransfer::eListSnap, m_Url, listSnap(d, m_Url), KLID(KLID::eSpace, 1));
        if (redirects == 2) {
            EXPECT_FALSE(reply.transfer.hasError()) << reply.transfer.toString().toStdString();
        } else {
            EXPECT_TRUE(reply.transfer.hasError());
            EXPECT_EQ(reply.transfer.getStatus().m_Error, int(QNetworkReply::TooManyRedirectsError));
            EXPECT_EQ(reply.transfer.getStatus().m_ErrorString, QStringLiteral("Too many Redirects"));
        }
        EXPECT_EQ(reply.transfer.getJob(), ATransfer::eListSnap);
        m_Host.control("DELETE", QStringLiteral("faults"));
    }

    // One the client declines is a failure that says where it pointed.
    ASSERT_TRUE(addRule({{"path", "/listsnap/"}, {"action", "redirect"}, {"location", "ftp://127.0.0.1:1/listsnap/"}}));
    CHostServerProtocolV3 protocol(v375(), 0);
    CHostServerProtocolV3Private* d = protocol.d_func();
    const COneSpaceReply reply =
        d->getOneSpaceChecked(ATransfer::eListSnap, m_Url, listSnap(d, m_Url), KLID(KLID::eSpace, 1));
    EXPECT_TRUE(reply.transfer.hasError());
    EXPECT_EQ(reply.transfer.getStatus().m_Error, int(QNetworkReply::ProtocolFailure));
    EXPECT_TRUE(reply.transfer.getStatus().m_ErrorString.startsWith(
        QStringLiteral("redirect (302) to ftp://127.0.0.1:1 not followed: ")))
        << reply.transfer.getStatus().m_ErrorString.toStdString();
    m_Host.control("DELETE", QStringLiteral("faults"));
}

TEST_F(ZODa3Transport, aRefusedTimeStampIsRetriedOnceAndKeptOnlyWhenConfirmed)
{
    m_Host.control("POST", QStringLiteral("clock"), {{"offset", 1000}});
    CHostServerProtocolV3 protocol(v375(), 0);
    CHostServerProtocolV3Private* d = protocol.d_func();
    COneSpaceReply reply = d->getOneSpaceChecked(ATransfer::eListSnap, m_Url, listSnap(d, m_Url), KLID(KLID::eSpace, 1));
    EXPECT_FALSE(reply.transfer.hasError()) << reply.transfer.toString().toStdString();
    EXPECT_NEAR(double(d->m_TimeDiff), 1000.0, 5.0);
    ASSERT_EQ(m_Stored.size(), 1);
    EXPECT_EQ(m_Stored.first().first, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()));
    EXPECT_NEAR(double(m_Stored.first().second), 1000.0, 5.0);
    EXPECT_EQ(requestsTo(QStringLiteral("listsnap")).size(), 2);

    // A clock exception anyone could have sent moves nothing.
    m_Stored.clear();
    m_Host.control("POST", QStringLiteral("clock"), {{"offset", 5000}});
    ASSERT_TRUE(addRule({{"path", "/listsnap/"}, {"action", "exception"}, {"err", -25019}, {"ts", true},
                         {"count", 0}}));
    CHostServerProtocolV3 fresh(v375(), 0);
    d = fresh.d_func();
    reply = d->getOneSpaceChecked(ATransfer::eListSnap, m_Url, listSnap(d, m_Url), KLID(KLID::eSpace, 1));
    EXPECT_EQ(reply.transfer.getHostServerErrorCode(), ATransfer::eHostServerErrorTimeLapse);
    EXPECT_EQ(d->m_TimeDiff, 0);
    EXPECT_TRUE(m_Stored.isEmpty());
    EXPECT_EQ(requestsTo(QStringLiteral("listsnap")).size(), 4) << "exactly one more try";
}

TEST_F(ZODa3Transport, aConfirmedClockDifferenceReachesTheSpaceManagersHostRecord)
{
    CZODa3Neighbours::storeHostInfo = CZODa3Neighbours::storeHostInfoInSpaceManager;
    const QString server = QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port());
    const unsigned int hostID = CSpaceManager::instance()->getHostInfo(server).getID();
    ASSERT_NE(hostID, 0u);
    m_Host.control("POST", QStringLiteral("clock"), {{"offset", 1000}});
    CHostServerProtocolV3 protocol(v375(), 0);
    CHostServerProtocolV3Private* d = protocol.d_func();
    const COneSpaceReply reply =
        d->getOneSpaceChecked(ATransfer::eListSnap, m_Url, listSnap(d, m_Url), KLID(KLID::eSpace, 1));
    EXPECT_FALSE(reply.transfer.hasError()) << reply.transfer.toString().toStdString();
    const CDBHost stored = CSpaceManager::instance()->getHostInfo(server);
    EXPECT_EQ(stored.getID(), hostID) << "the record is replaced, not doubled";
    EXPECT_NEAR(double(stored.getTimeDiff()), 1000.0, 5.0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt(), 1);
}

// The rules that delete or trash by age learn the server's clock from an
// accepted, authentic log request: the difference it was stamped with.
TEST_F(ZODa3Transport, anAcceptedLogRequestTellsTheServersClock)
{
    const QString server = QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port());
    const struct
    {
        qint64 offsetSeconds;
        CServerClock::State state;
    } cases[] = {{0, CServerClock::Known}, {365LL * 86400, CServerClock::Differs}, {-365LL * 86400, CServerClock::Differs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        CServerClock::forgetAll();
        m_Host.control("POST", QStringLiteral("clock"), {{"offset", c.offsetSeconds}});
        CHostServerProtocolV3 protocol(v375(), 0);
        CHostServerProtocolV3Private* d = protocol.d_func();
        CHostServerProtocolV3Private::CSpaceInfo info;
        info.spaceId = 1;
        info.url = url(1);
        info.logPosition = QStringLiteral("0_0");
        info.modNo = quint64(0);
        CSpacesReply reply;
        QByteArray payload;
        bool tooLong = false;
        QMap<QString, KLID> ids;
        d->getlogInternal(CTransferTypes::DB_TRANSFERIN_MESSAGE, CDBHostFlag::Flags(), {info}, reply, payload,
                          tooLong, ids);
        EXPECT_FALSE(reply.transfer.hasError()) << reply.transfer.toString().toStdString();
        QDateTime serverNow;
        EXPECT_EQ(CServerClock::judge(server, &serverNow), c.state);
        if (c.state == CServerClock::Known)
            EXPECT_LE(qAbs(serverNow.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 5000);
    }
    m_Host.control("POST", QStringLiteral("clock"), {{"offset", 0}});
    CServerClock::forgetAll();
}

TEST_F(ZODa3Transport, theLogOfSeveralSpacesIsOneAuthenticatedRequest)
{
    CHostServerProtocolV3 protocol(v375(), 0);
    CHostServerProtocolV3Private* d = protocol.d_func();
    QVector<CHostServerProtocolV3Private::CSpaceInfo> spaces;
    for (quint32 id : {1u, 2u, 3u}) {
        CHostServerProtocolV3Private::CSpaceInfo info;
        info.spaceId = id;
        info.url = url(id);
        info.logPosition = QStringLiteral("0_0");
        info.modNo = quint64(0);
        spaces.append(info);
    }
    CSpacesReply reply;
    QByteArray payload;
    bool tooLong = true;
    QMap<QString, KLID> ids;
    d->getlogInternal(CTransferTypes::DB_TRANSFERIN_MESSAGE, CDBHostFlag::Flags(), spaces, reply, payload, tooLong,
                      ids);
    EXPECT_FALSE(tooLong);
    EXPECT_FALSE(reply.transfer.hasError()) << reply.transfer.toString().toStdString();
    ASSERT_EQ(reply.slist.size(), 3);
    EXPECT_EQ(reply.transfer.getJob(), ATransfer::eGetLog);
    EXPECT_EQ(reply.slist.at(2).transfer.getHostServerErrorCode(), ATransfer::eHostServerErrorSpaceDoesNotExist);
    EXPECT_FALSE(m_World.space(3)->isZODa3Compatible());
    EXPECT_TRUE(m_World.space(2)->isZODa3Compatible());
    EXPECT_EQ(ids.value(QStringLiteral("43")), KLID(KLID::eSpace, 2));
    EXPECT_EQ(requestsTo(QStringLiteral("getlog")).size(), 1);

    // The 502 of a proxy for a long URL asks the caller to split the list.
    for (CHostServerProtocolV3Private::CSpaceInfo& info : spaces)
        info.logPosition = QStringLiteral("0_0:12345678901234567890123456789");
    ASSERT_TRUE(addRule({{"action", "url_limit"}, {"max", 254}, {"count", 0}}));
    d->getlogInternal(CTransferTypes::DB_TRANSFERIN_MESSAGE, CDBHostFlag::Flags(), spaces, reply, payload, tooLong,
                      ids);
    EXPECT_TRUE(tooLong);
}

TEST_F(ZODa3Transport, uploadsGoInBlocksAndResume)
{
    CHostServerProtocolV3 protocol(v375(), 0);
    CLogCapture log(CLog::LL_Debug);
    // An empty file is one POST with an empty body.
    EXPECT_FALSE(upload(protocol, "E", QByteArray()).hasError());
    QList<QJsonObject> posts = requestsTo(QStringLiteral("putblob"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value(QStringLiteral("body_length")).toInt(), 0);
    EXPECT_TRUE(posts.first().value(QStringLiteral("path")).toString().contains(
        QLatin1String("/bmd5~d41d8cd98f00b204e9800998ecf8427e/")));

    // What the server holds whole is finished with one empty block.
    const QByteArray data(1000, 'x');
    EXPECT_FALSE(upload(protocol, "B", data).hasError());
    EXPECT_FALSE(upload(protocol, "B", data, false).hasError());
    posts = requestsTo(QStringLiteral("putblob"));
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts.last().value(QStringLiteral("body_length")).toInt(), 0);
    EXPECT_TRUE(posts.last().value(QStringLiteral("path")).toString().contains(QLatin1String("/boff~1000/")));

    // A verify time-out on the last block: one more empty block decides.
    ASSERT_TRUE(addRule({{"path", "/putblob/"}, {"action", "entry_error"}, {"err", -6}}));
    EXPECT_FALSE(upload(protocol, "C", data).hasError());
    posts = requestsTo(QStringLiteral("putblob"));
    ASSERT_EQ(posts.size(), 5);
    EXPECT_EQ(posts.last().value(QStringLiteral("body_length")).toInt(), 0);

    // The upload's URLs never reach the log with their code.
    for (const CCapturedRecord& record : log.records()) {
        EXPECT_FALSE(record.message.contains(QLatin1String("s3cr3tkey"))) << record.message.toStdString();
        EXPECT_FALSE(record.message.contains(QRegularExpression(QStringLiteral("auth~[A-Za-z0-9_-]{43}"))))
            << record.message.toStdString();
    }
}

TEST_F(ZODa3Transport, tooLargeBlocksAreHalvedFourTimesAtMost)
{
    {
        CTransportSettingScope size(CSetting::BlockSizeV3, 100);
        EXPECT_EQ(CHostServerProtocolV3Private::blockSize(), 262144);
    }
    {
        CTransportSettingScope size(CSetting::BlockSizeV3, 300);
        EXPECT_EQ(CHostServerProtocolV3Private::blockSize(), 307200);
    }
    CTransportSettingScope size(CSetting::BlockSizeV3, 512);
    ASSERT_TRUE(addRule({{"action", "body_limit"}, {"max", 1000}, {"count", 0}}));
    CHostServerProtocolV3 protocol(v375(), 0);
    const ATransfer result = upload(protocol, "L", QByteArray(600000, 'y'));
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(result.getStatus().m_StatusCode, 413);
    const QList<QJsonObject> posts = requestsTo(QStringLiteral("putblob"));
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(posts.at(0).value(QStringLiteral("body_length")).toInt(), 524288);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(posts.at(i).value(QStringLiteral("body_length")).toInt(), 262144) << i;
}

TEST_F(ZODa3Transport, downloadsEndOnlyWhenTheBlobIsWhole)
{
    CTransportSettingScope size(CSetting::BlockSizeV3, 256);
    QByteArray blob(600000, '\0');
    for (int i = 0; i < blob.size(); ++i)
        blob[i] = char(i * 7 + i / 1000);
    CHostServerProtocolV3 protocol(v375(), 0);
    ASSERT_FALSE(upload(protocol, "D", blob).hasError());
    CHostServerProtocolV3Private* d = protocol.d_func();

    struct Case
    {
        const char* what;
        QJsonObject rule;
    };
    const Case cases[] = {
        {"plain", {}},
        {"no P1Length", {{"path", "/getblob/"}, {"action", "no_p1length"}, {"count", 0}}},
    };
    for (const Case& c : cases) {
        m_Host.control("DELETE", QStringLiteral("faults"));
        if (!c.rule.isEmpty())
            ASSERT_TRUE(addRule(c.rule));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        const ATransfer result = d->downloadFileUsingZODa3(m_Url, getBlob(d, "D"), &target, 1);
        EXPECT_FALSE(result.hasError()) << c.what << result.toString().toStdString();
        EXPECT_EQ(target.data().size(), blob.size()) << c.what;
        EXPECT_TRUE(target.data() == blob) << c.what;
    }

    // A block cut off in the middle leaves the target at its size before the
    // block; the next download goes on from there. Without a Content-Length
    // the cut block ends like a whole one, and only the blob's stated size
    // tells it is not.
    for (const char* where : {"mid_body", "mid_body_unsized"}) {
        m_Host.control("DELETE", QStringLiteral("faults"));
        ASSERT_TRUE(addRule({{"path", "/getblob/"}, {"action", "cut"}, {"where", where}, {"skip", 1}}));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        EXPECT_TRUE(d->downloadFileUsingZODa3(m_Url, getBlob(d, "D"), &target, 1).hasError()) << where;
        EXPECT_EQ(target.data().size(), 262144) << where;
        EXPECT_FALSE(d->downloadFileUsingZODa3(m_Url, getBlob(d, "D"), &target, 1).hasError()) << where;
        EXPECT_TRUE(target.data() == blob) << where;
    }
}

TEST_F(ZODa3Transport, aLocationInPlaceOfDataIsFetchedInRanges)
{
    const QByteArray blob(300000, 'z');
    CHostServerProtocolV3 protocol(v375(), 0);
    ASSERT_FALSE(upload(protocol, "R", blob).hasError());
    CHostServerProtocolV3Private* d = protocol.d_func();
    for (const char* name : {"R", "missing"}) {
        m_Host.control("DELETE", QStringLiteral("faults"));
        const QByteArray json = QStringLiteral(R"({"type":"spaces","cont":"getblob","slist":[{"spid":42,"err":0,)"
                                               R"("loc":"http://127.0.0.1:%1/ranged/42/%2"}]})")
                                    .arg(m_Host.port())
                                    .arg(QLatin1String(name))
                                    .toUtf8();
        ASSERT_TRUE(addRule({{"path", "/getblob/"},
                             {"action", "replace"},
                             {"content_type", "application/json"},
                             {"body", QString::fromUtf8(json + tailOf(json, "s3cr3tkey"))}}));
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        target.write("abc");
        const ATransfer result = d->downloadFileUsingZODa3(m_Url, getBlob(d, "R"), &target, 1);
        if (QByteArray(name) == "R") {
            EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
            EXPECT_TRUE(target.data() == "abc" + blob.mid(3));
        } else {
            EXPECT_EQ(result.getStatus().m_Error, int(QNetworkReply::ContentOperationNotPermittedError));
            EXPECT_EQ(result.getStatus().m_StatusCode, 403);
            EXPECT_EQ(target.data(), QByteArray("abc"));
        }
    }
}

TEST_F(ZODa3Transport, noDeviceIsAnErrorNeverAnEmptySuccess)
{
    CLogCapture log;
    CHostServerProtocolV3 protocol(v375(), 0);
    CHostServerProtocolV3Private* d = protocol.d_func();
    const ATransfer up =
        d->sendFile(ATransfer::ePutBlob, m_Url, putBlob(d, "N", nullptr, QByteArray()), nullptr, nullptr, 1, true)
            .transfer;
    EXPECT_EQ(up.getProtocolError(), ATransfer::eProtocolReadingSource);
    EXPECT_EQ(d->downloadFileUsingZODa3(m_Url, getBlob(d, "N"), nullptr, 1).getProtocolError(),
              ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(d->downloadFile(m_Url, nullptr).getProtocolError(), ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(log.assertions(QStringLiteral("file")), 3);
    EXPECT_TRUE(m_Host.requestLog().isEmpty());
}

TEST_F(ZODa3Transport, anInvitationsRepliesAreCheckedWithItsKey)
{
    CZODa3Neighbours::invitationSpaceUrl = [](quint32 id) {
        return id == 5 ? QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:1/base") : QString();
    };
    const QMap<QString, KLID> invited{{QStringLiteral("42"), KLID(KLID::eInvitation, 5)}};
    EXPECT_FALSE(CHostServerProtocolV3Private::parseAndHandleOneSpaceReply(kEnvelope42 + kTail42, kOk, kAuth42,
                                                                           invited)
                     .transfer.hasError());
    CLogCapture log;
    const QMap<QString, KLID> unknown{{QStringLiteral("42"), KLID(KLID::eInvitation, 6)}};
    EXPECT_EQ(CHostServerProtocolV3Private::parseAndHandleOneSpaceReply(kEnvelope42 + kTail42, kOk, kAuth42, unknown)
                  .transfer.getProtocolError(),
              ATransfer::eProtocolAuthenticationError);
    EXPECT_EQ(log.count(QStringLiteral("unable to get Invitation")), 1);
    CZODa3Neighbours::invitationSpaceUrl = nullptr;
}

TEST(ZODa3Progress, blockProgressBecomesFileProgress)
{
    CHostServerProtocolV3 protocol(std::make_tuple(3, 7, 5), 0);
    QSignalSpy up(&protocol, &CHostServerProtocolV3::doUploadProgress);
    QSignalSpy down(&protocol, &CHostServerProtocolV3::doDownloadProgress);
    protocol.d_func()->m_ProgressInfo = {1000, 5000};
    protocol.onUploadProgress(0, 0);
    protocol.onUploadProgress(200, 400);
    ASSERT_EQ(up.size(), 1);
    EXPECT_EQ(up.first(), (QList<QVariant>{qint64(1200), qint64(5000)}));
    protocol.onDownloadProgress(0, 1);
    protocol.d_func()->m_ProgressInfo = {1000, -1};
    protocol.onDownloadProgress(10, 300);
    ASSERT_EQ(down.size(), 1);
    EXPECT_EQ(down.first(), (QList<QVariant>{qint64(1010), qint64(300)}));
}
