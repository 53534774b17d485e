// The KL2 storage protocol against the host stand-in: where a Space's pages
// and blobs lie, log reads stored message by message with their positions,
// appends, blobs whose ids come from other members, and Space creation.
#include "core/CSpace.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBFlags.h"
#include "events/CEvent.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CLogMessage.h"
#include "transfer/CMessageFormat.h"
#include "CMemberEventMessages.h"
#include "CTransferTestValues.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Pos = CKL2Protocol::CKL2LogPos;

CTransferUrl makeUrl(const QString& text)
{
    CTransferUrl url;
    url.setEncodedUrl(text.toUtf8());
    return url;
}

// An encrypted message of the Space holding one new folder.
QByteArray message(const QString& folder)
{
    CEvent event(CEventType::ET_CreateDirectory);
    event.setUserGlobalID("DEV-BOB");
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
    event.m_CreateDirectoryEvent.setName(folder);
    QByteArray container;
    EXPECT_TRUE(CSAESWrapper::encryptWithKey(&always, 1, CSAES::CryptType(0), event.storeForWeb(),
                                             CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())),
                                             &container));
    return le32(CMessageFormat::encodeVersion(1)) + container;
}

// Every message has an ID of its own: here the folder's name, filled up.
QByteArray frame(const QString& folder)
{
    return CLogMessage::serialize((folder.toLatin1() + QByteArray(32, 'M')).left(32), message(folder));
}

class KL2Storage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                                {QStringLiteral("LogPosition"), QStringLiteral("0_0")}}));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        m_Protocol.reset(new CKL2Protocol);
    }
    void TearDown() override
    {
        m_Protocol.reset();
        m_Space.clear();
        m_World.reset();
    }

    bool startServer(const CHostStandIn::COptions& options = CHostStandIn::COptions())
    {
        if (!m_Server.start(options))
            return false;
        return m_Server.createSpace(QStringLiteral("S"), kPassword);
    }
    CTransferUrl spaceUrl() const
    {
        return makeUrl(QStringLiteral("kl2://S:%1@127.0.0.1:%2/base").arg(kPassword).arg(m_Server.port()));
    }

    template <typename Start>
    ATransfer run(Start start)
    {
        QSignalSpy spy(m_Protocol.get(), &ATransferProtocol::doRequestFinished);
        start();
        if (spy.isEmpty())
            EXPECT_TRUE(spy.wait(60000));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_TRUE(m_Protocol->isRequestFinished());
        return spy.isEmpty() ? ATransfer() : spy.first().first().value<ATransfer>();
    }
    ATransfer read(const QString& from)
    {
        return run([&] {
            m_Protocol->getLog(m_Space, spaceUrl(), m_Protocol->parseLogPosition(from, 0), CPath(),
                               CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
    }

    void writePage(const QString& page, const QByteArray& bytes, bool append = false)
    {
        const QString target = QStringLiteral("/_standin/log/S/protolog/%1%2").arg(page, append ? "?append=1" : "");
        ASSERT_EQ(m_Server.request("PUT", target.toUtf8(), bytes).status, 200);
    }

    static int storedEvents() { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt(); }
    static QString storedPosition()
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = ?"), {kSpace}).toString();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
    CHostStandIn m_Server;
    std::unique_ptr<CKL2Protocol> m_Protocol;
};

} // namespace

TEST(KL2Places, pagesAndBlobsLieBelowTheSpaceRoot)
{
    const CTransferUrl url = makeUrl(QStringLiteral("kl2://S:pw@host.example:8080/base"));
    EXPECT_EQ(createValidSpaceRoot(url).getPath().toString(), QStringLiteral("/base/S/"));
    EXPECT_EQ(createLogUrl(url, Pos(12, 0, -1), false, CTransferTypes::DB_TRANSFERIN_MESSAGE).getPath().toString(),
              QStringLiteral("/base/S/protolog/12.log"));
    EXPECT_EQ(createLogUrl(url, Pos(12, 0, -1), true, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE).getPath().toString(),
              QStringLiteral("/base/S/snapshot/last.log"));
    EXPECT_EQ(createBlobUrl(url, kBlob, ATransferProtocol::eDataBlob, 0).getPath().toString(),
              QStringLiteral("/base/S/data/") + kBlob);
    EXPECT_EQ(createBlobUrl(url, kBlob, ATransferProtocol::eDataBlob, 0).getPassword(), QStringLiteral("pw"));

    const CTransferUrl published =
        createBlobUrl(url, kBlob + QStringLiteral("/report.pdf"), ATransferProtocol::ePublicBlob,
                      CDBHostFlag::UseHttpsForPublish);
    EXPECT_EQ(published.getPath().toString(), QStringLiteral("/base/S/public/") + kBlob + QStringLiteral("/report.pdf"));
    EXPECT_EQ(published.getScheme(), QStringLiteral("https"));
    EXPECT_EQ(createBlobUrl(url, kBlob + QStringLiteral("/a"), ATransferProtocol::ePublicBlob, 0).getScheme(),
              QStringLiteral("http"));

    // Ids from other members never become paths of their own choosing.
    CLogCapture log(CLog::LL_Debug);
    struct Case
    {
        const char* id;
        ATransferProtocol::BlobType type;
    };
    const Case refused[] = {
        {"../../etc/passwd", ATransferProtocol::eDataBlob},
        {"0123456789ABCDEFGHJKMNPQRSTVWXY/", ATransferProtocol::eDataBlob},
        {"0123456789abcdefghjkmnpqrstvwxyz", ATransferProtocol::eDataBlob},
        {"0123456789ABCDEFGHJKMNPQRSTVWXYZ0", ATransferProtocol::eDataBlob},
        {"", ATransferProtocol::eDataBlob},
        {"F/../x", ATransferProtocol::ePublicBlob},
        {"F/..", ATransferProtocol::ePublicBlob},
        {"report.pdf", ATransferProtocol::ePublicBlob},
        {"F/a/b", ATransferProtocol::ePublicBlob},
        {"/report.pdf", ATransferProtocol::ePublicBlob},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(isValidBlobId(QString::fromLatin1(c.id), c.type)) << c.id;
        EXPECT_TRUE(createBlobUrl(url, QString::fromLatin1(c.id), c.type, 0).isEmpty()) << c.id;
    }
}

TEST_F(KL2Storage, aLogReadStoresEachMessageWithThePositionAfterIt)
{
    ASSERT_TRUE(startServer());
    const QByteArray old = frame(QStringLiteral("old"));
    const QByteArray first = frame(QStringLiteral("a"));
    const QByteArray second = frame(QStringLiteral("b"));
    writePage(QStringLiteral("last.log"), old + first + second);

    const QString from = QStringLiteral("0_%1").arg(old.size());
    const ATransfer result = read(from);
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolNoError);
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(old.size() + first.size() + second.size()));

    // Nothing new: nothing stored.
    const ATransfer again = read(storedPosition());
    EXPECT_EQ(again.getProtocolError(), ATransfer::eProtocolNoData);
    EXPECT_EQ(storedEvents(), 2);
}

// The server (or a member) appends a copy of an entry it holds: the copy
// changes nothing and the reader goes on behind it.
TEST_F(KL2Storage, aReplayedEntryIsPassedAndNamedWithItsPlace)
{
    ASSERT_TRUE(startServer());
    const QByteArray first = frame(QStringLiteral("a"));
    const QByteArray second = frame(QStringLiteral("b"));
    const QByteArray third = frame(QStringLiteral("c"));
    writePage(QStringLiteral("last.log"), first + second);
    ASSERT_EQ(read(QStringLiteral("0_0")).getProtocolError(), ATransfer::eProtocolNoError);
    ASSERT_EQ(storedEvents(), 2);

    writePage(QStringLiteral("last.log"), first + third, true);
    CLogCapture log;
    const ATransfer result = read(storedPosition());
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    EXPECT_EQ(storedEvents(), 3);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(2 * first.size() + second.size() + third.size()));
    const QString copyAt = QStringLiteral("0_%1:%2").arg(first.size() + second.size()).arg(first.size());
    EXPECT_EQ(log.count(QStringLiteral("its copy at %1 changes nothing").arg(copyAt)), 1);
}

// An entry appended again with only its frame's ID changed, for each kind of
// change a member sends: the copy changes nothing; a late message of older
// changes comes in.
TEST_F(KL2Storage, aReplayedEntryUnderAFreshIDChangesNothing)
{
    ASSERT_TRUE(startServer());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto id = [](int n) { return QByteArray::number(n).rightJustified(32, 'M'); };
    QByteArray page;
    int n = 0;
    int stored = 0;
    for (const CMemberEventMessage& m : memberEventMessages(now)) {
        SCOPED_TRACE(m.kind);
        const QByteArray message = encryptedLogMessage(m.plain);
        const QByteArray entry = CLogMessage::serialize(id(n++), message);
        writePage(QStringLiteral("last.log"), entry, true);
        page += entry;
        ASSERT_FALSE(read(storedPosition()).hasError());
        ASSERT_EQ(storedEvents(), ++stored);

        const QByteArray copy = CLogMessage::serialize(id(n++), message);
        writePage(QStringLiteral("last.log"), copy, true);
        page += copy;
        CLogCapture log;
        const ATransfer result = read(storedPosition());
        EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
        EXPECT_EQ(storedEvents(), stored);
        EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(page.size()));
        EXPECT_EQ(log.count(QStringLiteral("the copy changes nothing")), 1);
    }
    writePage(QStringLiteral("last.log"),
              CLogMessage::serialize(id(n++), encryptedLogMessage(memberEventMessages(now.addDays(-30)).at(1).plain)),
              true);
    ASSERT_FALSE(read(storedPosition()).hasError());
    EXPECT_EQ(storedEvents(), stored + 1);
}

TEST_F(KL2Storage, aTornLastFrameWaitsUntilItIsWhole)
{
    ASSERT_TRUE(startServer());
    const QByteArray first = frame(QStringLiteral("a"));
    const QByteArray second = frame(QStringLiteral("b"));
    writePage(QStringLiteral("last.log"), first + second.left(20));

    EXPECT_EQ(read(QStringLiteral("0_0")).getProtocolError(), ATransfer::eProtocolJunkAtEndOfLog);
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(first.size()));

    writePage(QStringLiteral("last.log"), second.mid(20), true);
    EXPECT_EQ(read(storedPosition()).getProtocolError(), ATransfer::eProtocolNoError);
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(first.size() + second.size()));
}

TEST_F(KL2Storage, aReadPastAClosedPageGoesOnOnTheNextPageFromItsStart)
{
    ASSERT_TRUE(startServer());
    const QByteArray closed = frame(QStringLiteral("a"));
    const QByteArray next = frame(QStringLiteral("b"));
    writePage(QStringLiteral("0.log"), closed);
    writePage(QStringLiteral("last.log"), next);
    EXPECT_EQ(read(QStringLiteral("0_%1").arg(closed.size())).getProtocolError(), ATransfer::eProtocolNoError);
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("1_%1").arg(next.size()));
}

TEST_F(KL2Storage, appendsGoToLastLogOfTheirLog)
{
    ASSERT_TRUE(startServer());
    const QByteArray data = message(QStringLiteral("a"));
    const auto position = m_Protocol->parseLogPosition(QStringLiteral("3_5"), 0);
    EXPECT_FALSE(run([&] {
                     m_Protocol->putLog(kBlob.toUtf8(), data, spaceUrl(), position,
                                        CTransferTypes::DB_TRANSFERIN_MESSAGE);
                 }).hasError());
    EXPECT_FALSE(run([&] {
                     m_Protocol->putLog(kBlob.toUtf8(), data, spaceUrl(), position,
                                        CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
                 }).hasError());
    const QByteArray expected = CLogMessage::serialize(kBlob.toUtf8(), data);
    EXPECT_EQ(m_Server.request("GET", "/_standin/log/S/protolog/last.log").body, expected);
    EXPECT_EQ(m_Server.request("GET", "/_standin/log/S/snapshot/last.log").body, expected);

    // Nothing to frame: nothing sent.
    const int before = m_Server.requestLog().size();
    const ATransfer empty = run([&] {
        m_Protocol->putLog(QByteArray(), data, spaceUrl(), position, CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    EXPECT_EQ(empty.getProtocolError(), ATransfer::eProtocolReadingSource);
    EXPECT_EQ(empty.getStatus().m_Error, int(QNetworkReply::UnknownNetworkError));
    EXPECT_EQ(m_Server.requestLog().size(), before);
}

TEST_F(KL2Storage, blobsGoUpAndComeBackAndForeignIdsAreRefused)
{
    ASSERT_TRUE(startServer());
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(30000, 'q');
    file.write(bytes);
    file.close();
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    EXPECT_FALSE(run([&] {
                     m_Protocol->putBlob(CPath(source), spaceUrl(), kBlob, md5, ATransferProtocol::eDataBlob, 0);
                 }).hasError());
    const QString folder = dir.filePath(QStringLiteral("in")) + QLatin1Char('/');
    EXPECT_FALSE(run([&] { m_Protocol->getBlob(spaceUrl(), kBlob, CPath(folder), 0); }).hasError());
    QFile back(folder + kBlob);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_TRUE(back.readAll() == bytes);

    const int before = m_Server.requestLog().size();
    const QString evil = QStringLiteral("../../escaped");
    EXPECT_EQ(run([&] { m_Protocol->getBlob(spaceUrl(), evil, CPath(folder), 0); }).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(run([&] {
                  m_Protocol->putBlob(CPath(source), spaceUrl(), evil, md5, ATransferProtocol::eDataBlob, 0);
              }).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(run([&] { m_Protocol->deleteBlob(spaceUrl(), evil, ATransferProtocol::ePublicBlob, 0); })
                  .getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(m_Server.requestLog().size(), before);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped"))));

    EXPECT_FALSE(run([&] { m_Protocol->deleteBlob(spaceUrl(), kBlob, ATransferProtocol::eDataBlob, 0); }).hasError());
    EXPECT_EQ(m_Server.request("GET", "/_standin/blob/S/data/" + kBlob.toUtf8()).status, 404);
}

TEST_F(KL2Storage, aKlpServerCreatesTheSpaceFromAnEscapedRequest)
{
    CHostStandIn::COptions options;
    options.klpPassword = QStringLiteral("server secret");
    ASSERT_TRUE(startServer(options));
    EXPECT_FALSE(m_Protocol->isRequestFinished());
    const CTransferUrl server =
        makeUrl(QStringLiteral("klp://:server%20secret@127.0.0.1:%1/base").arg(m_Server.port()));
    ASSERT_EQ(server.getType(), CTransferUrl::eKLP);
    const QString title = QStringLiteral("R&D <1></title><x>");
    const ATransfer result = run([&] {
        m_Protocol->createSpace(1, server, 0, QString(), title, 0, QString(), QString(), QString(), QString(), 0, false);
    });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    const CTransferUrl made = m_Protocol->getCreateSpaceNewUrl();
    EXPECT_EQ(made.getType(), CTransferUrl::eKLP);
    EXPECT_EQ(made.getScheme(), QStringLiteral("http"));
    EXPECT_FALSE(made.getUserName().isEmpty());
    EXPECT_FALSE(made.getPassword().isEmpty());

    const QJsonObject spaces = m_Server.control("GET", QStringLiteral("dump")).value(QStringLiteral("spaces")).toObject();
    EXPECT_EQ(spaces.value(made.getUserName()).toObject().value(QStringLiteral("title")).toString(), title);
}

TEST(KL2CreateReply, theServerUrlDecidesClearTextOrTls)
{
    const CTransferUrl davo = makeUrl(QStringLiteral("davo://:pw@host.example:8443/base"));
    const CTransferUrl klp = makeUrl(QStringLiteral("klp://:pw@host.example:8080/base"));
    struct Case
    {
        const CTransferUrl& server;
        QByteArray reply;
        bool ok;
        const char* logical;
    };
    const QByteArray document("<?xml version=\"1.0\" encoding=\"utf-8\"?><keldarine><spaceurl>%1</spaceurl></keldarine>");
    const Case cases[] = {
        {davo, QByteArray(document).replace("%1", "klp://7:abc@host.example:8080/base"), true, "davo"},
        {klp, QByteArray(document).replace("%1", "davo://7:abc@host.example:8443/base"), true, "klp"},
        {klp, QByteArray(document).replace("%1", "klp://7:abc@host.example:8080/base") + '\0' + "<junk", true, "klp"},
        {klp, QByteArray("<keldarine><nourl/></keldarine>"), false, ""},
        {klp, QByteArray("not xml <"), false, ""},
        {klp, QByteArray(document).replace("%1", "no url"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        CTransferUrl made;
        EXPECT_EQ(CKL2Protocol::readCreateReply(c.reply, c.server, made), c.ok);
        if (c.ok) {
            EXPECT_EQ(made.getType(), CTransferUrl::eKLP);
            EXPECT_EQ(made.getLogicalProtocol(), QString::fromLatin1(c.logical));
            EXPECT_EQ(made.getUserName(), QStringLiteral("7"));
        }
    }
    // The title stays one text node; declaration and order as the server reads them.
    const QByteArray request = CKL2Protocol::createRequestDocument(QStringLiteral("R&D <1></title>"),
                                                                   QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC));
    EXPECT_TRUE(request.startsWith("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version>"
                                   "<command>newspace</command><requesttime>2026-01-02 03:04:05.006</requesttime>"
                                   "<space><title>R&amp;D &lt;1&gt;&lt;/title&gt;</title><version>"));
    EXPECT_TRUE(request.endsWith("</version></space></keldarine>"));
}

TEST_F(KL2Storage, otherServersCreateThroughTheHostingService)
{
    CKL2Protocol::CNewSpaceRequest seen;
    QString answer;
    int code = -24950;
    const auto previous = CKL2Protocol::setNewSpaceService([&](const CKL2Protocol::CNewSpaceRequest& request,
                                                                QString& reply) {
        seen = request;
        reply = answer;
        return code;
    });
    const CTransferUrl server = makeUrl(QStringLiteral("kl2s://:hostpw@host.example/base"));
    const auto create = [&] {
        m_Protocol->createSpace(9, server, 4, QStringLiteral("C-1"), QStringLiteral("T"), 5, QString(),
                                QStringLiteral("alice"), QString(), QStringLiteral("en"), 815, true);
    };
    CLogCapture log(CLog::LL_Debug);
    const ATransfer refused = run(create);
    EXPECT_EQ(refused.getHostServerErrorCode(), ATransfer::eHostServerErrorRepositoryNotFound);
    EXPECT_TRUE(refused.hasError());
    EXPECT_EQ(log.count(QStringLiteral("Error creating space, error code: ")), 1);
    EXPECT_EQ(seen.password, QStringLiteral("hostpw"));
    EXPECT_EQ(seen.userName, QStringLiteral("alice"));

    code = 0;
    answer = QStringLiteral("<keldarine><spaceurl>kl2s://12:pw@host.example/base</spaceurl></keldarine>");
    EXPECT_FALSE(run(create).hasError());
    EXPECT_EQ(m_Protocol->getCreateSpaceNewUrl().getUserName(), QStringLiteral("12"));
    CKL2Protocol::setNewSpaceService(previous);
}

TEST_F(KL2Storage, aZODa3PayloadIsCutAndStored)
{
    const QByteArray first = frame(QStringLiteral("a"));
    const QByteArray second = frame(QStringLiteral("b"));
    EXPECT_EQ(CKL2Protocol::simpleDeserialize(m_Space, first + second, CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                              Pos(0, 0, -1)),
              ATransfer::eProtocolNoError);
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(first.size() + second.size()));
    EXPECT_EQ(CKL2Protocol::simpleDeserialize(m_Space, QByteArray(), CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                              Pos(0, first.size() + second.size(), -1)),
              ATransfer::eProtocolNoData);
}
