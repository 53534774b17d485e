// Publishing and unpublishing through the real server, on a Space of the host
// stand-in (a v3 host, so publications keep expiry dates, passwords and
// keys): every refusal comes before any event, the answer waits for the
// event group and carries its outcome, and the key of an encrypted link
// never reaches the log.
//
// The test plays the synchroniser: it takes the generated events from the
// Space's GUI event manager and completes them with the result it chooses.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class JsonPublishingApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CDontShowAgainAlerts::instance()->clear();

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CHostStandIn::COptions options;
        options.version = QStringLiteral("3.7.1");
        ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.1")));
        // 16: alice may do everything; 14: she may only look.
        for (const auto& s : {std::make_pair(16u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(
                s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                          {QStringLiteral("LocalDevice"), 20 + s.first},
                          {QStringLiteral("SpaceRoot"), root},
                          {QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        ASSERT_TRUE(m_World->space(16)->isZODa3Compatible());
        // Space 16: a.txt with versions 50 (5 bytes, on disk) and 51, an
        // empty file, and b.txt; Space 14: c.txt.
        ASSERT_TRUE(addFile(5, 16, QStringLiteral("a.txt"), 50, 5));
        ASSERT_TRUE(addVersion(51, 16, 5, 9));
        ASSERT_TRUE(addFile(6, 16, QStringLiteral("empty.txt"), 60, 0));
        ASSERT_TRUE(addFile(9, 16, QStringLiteral("b.txt"), 90, 7));
        ASSERT_TRUE(addFile(20, 14, QStringLiteral("c.txt"), 200, 3));
        refresh();
    }
    void TearDown() override
    {
        CDontShowAgainAlerts::instance()->clear();
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, const QString& name, quint32 version, qint64 size)
    {
        return CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name, CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                                  "VALUES (?, ?, 22, 4, 1.0e12, ?, '/', ?, ?, ?, 0, 0)"),
                   {id, space, QByteArray::number(id).rightJustified(32, 'F'), name, version, version}) &&
               addVersion(version, space, id, size);
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file, qint64 size)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 22, 1000.0, ?, 1, 0, ?, ?, ?)"),
            {id, space, file, size, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    // A publication as the synchroniser stores it once applied.
    void published(quint32 file, quint32 version)
    {
        CLocalCrypter crypter(m_World->account()->getRegUserName());
        QByteArray storedKey;
        ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray(16, 'k'), storedKey));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                           "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (16, ?, ?, 36, 0, 1.0e12, 0, 0, ?, '', 'pub.txt')"),
            {file, version, storedKey}));
        refresh();
    }
    static void refresh()
    {
        CGuiItemCache::instance()->invalidateSpace(16);
        CGuiItemCache::instance()->invalidateSpace(14);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({14, 16});
    }

    // Runs the request while completing each of its events with the result;
    // the events seen, in order.
    QList<CEvent> answerWithEvents(OpenRequest& open, bool result)
    {
        QList<CEvent> seen;
        CGuiEventManager* events = m_World->space(16)->getGuiEventManager();
        EXPECT_TRUE(waitUntil([&]() {
            while (events->hasNext(CGuiEventManager::PS_All)) {
                seen.append(events->getNext());
                events->complete(seen.last(), result);
            }
            return open.m_Closed;
        }));
        return seen;
    }
    bool noEvents() const { return !m_World->space(16)->getGuiEventManager()->hasNext(CGuiEventManager::PS_All); }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    CHostStandIn m_Host;
};

} // namespace

TEST_F(JsonPublishingApiTest, everyRefusalComesBeforeAnyEvent)
{
    published(9, 90);
    struct Case
    {
        const char* request;
        QByteArray body;
        int status;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"publishFile", "{}", 404, 43, "File not found"},
        {"publishFile", "{\"fileId\":20}", 400, 30, "Insufficient rights"},
        {"publishFile", "{\"fileId\":5,\"versionId\":90}", 500, 1, "Invalid version"},
        {"publishFile", "{\"fileId\":5,\"versionId\":999}", 500, 1, "Invalid version"},
        {"publishFile", "{\"fileId\":6}", 400, 21, "0-byte files can't be published"},
        {"unpublishFile", "{\"fileId\":20}", 400, 30, "Insufficient rights"},
        {"unpublishFile", "{\"fileId\":5}", 400, 21, "This file is not published"},
        {"unpublishFile", "{\"fileId\":9,\"versionId\":50}", 400, 21, "This file version is not published"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.body.toStdString());
        const Reply reply = post("/api/" + QByteArray(c.request), c.body);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(json(reply).value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(json(reply).value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
    }
    // Options the settings switch off.
    CSettings::instance()->setSetting(CSetting::EnableShortPublicUrl, QStringLiteral("false"));
    CSettings::instance()->setSetting(CSetting::EnableEncryptedPublicFiles, QStringLiteral("false"));
    EXPECT_EQ(json(post("/api/publishFile", "{\"fileId\":5,\"createShortUrl\":true}")).value(QStringLiteral("error_message")),
              QStringLiteral("Short URLs for published files are disabled"));
    EXPECT_EQ(json(post("/api/publishFile", "{\"fileId\":5,\"encrypted\":true}")).value(QStringLiteral("error_message")),
              QStringLiteral("Encryption of published files is disabled"));
    // Changes only by POST.
    EXPECT_EQ(json(get("/api/publishFile?fileId=5", {"Authorization: Basic " + QByteArray("alice:pw").toBase64()}))
                  .value(QStringLiteral("error")),
              2);
    EXPECT_TRUE(noEvents());
}

// The link comes back once the group was processed; an encrypted link
// carries its key in "k", which the log never shows. The correct spelling
// of the expiry date wins over the old one.
TEST_F(JsonPublishingApiTest, publishAnswersWithTheLinkAfterItsGroup)
{
    CLogCapture log(CLog::LL_Debug);
    const std::unique_ptr<OpenRequest> open = postOpen(
        "/api/publishFile",
        "{\"fileId\":5,\"encrypted\":true,\"expiraryDate\":\"2031-02-03T04:05:06Z\",\"password\":\"pass\"}");
    QList<CEvent> events = answerWithEvents(*open, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_SetPublishData);
    const CSetPublishDataEvent& event = events.first().m_SetPublishDataEvent;
    EXPECT_TRUE(event.isPublished());
    EXPECT_EQ(event.getVersionGlobalID(), QByteArray::number(50).rightJustified(32, 'V'));
    EXPECT_EQ(event.getPublishExpiryTime(), QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_FALSE(event.getPublishEncryptionKey().isEmpty());
    EXPECT_FALSE(event.getPublishPassword().isEmpty());

    ASSERT_EQ(open->status(), 200);
    const QVariantMap reply = open->json();
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool());
    EXPECT_EQ(reply.value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), 5u);
    const QUrl link(reply.value(QStringLiteral("publicUrl")).toString());
    ASSERT_TRUE(link.isValid());
    const QString key = QUrlQuery(link).queryItemValue(QStringLiteral("k"));
    ASSERT_GE(key.size(), 40);
    EXPECT_EQ(log.count(key), 0);
    EXPECT_EQ(log.count(QStringLiteral("k=")), 0);
    EXPECT_EQ(log.count(link.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)), 1);

    // Both spellings: "expiryDate" is used. A refused group is an error.
    const std::unique_ptr<OpenRequest> refused = postOpen(
        "/api/publishFile",
        "{\"fileId\":9,\"expiraryDate\":\"2031-02-03T04:05:06Z\",\"expiryDate\":\"2032-01-01T00:00:00Z\"}");
    events = answerWithEvents(*refused, false);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().m_SetPublishDataEvent.getPublishExpiryTime(),
              QDateTime(QDate(2032, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(events.first().m_SetPublishDataEvent.getPublishEncryptionKey().isEmpty());
    EXPECT_EQ(refused->status(), 500);
    EXPECT_EQ(refused->json().value(QStringLiteral("error")).toInt(), 1);
}

// A version already published keeps its link: only its expiry date or
// password change, and the answer's link is empty.
TEST_F(JsonPublishingApiTest, republishingChangesOnlyExpiryAndPassword)
{
    published(5, 50);
    const std::unique_ptr<OpenRequest> open = postOpen(
        "/api/publishFile", "{\"fileId\":5,\"encrypted\":true,\"publishAs\":\"x.txt\",\"password\":\"new\"}");
    const QList<CEvent> events = answerWithEvents(*open, true);
    ASSERT_EQ(events.size(), 1);
    const CSetPublishDataEvent& event = events.first().m_SetPublishDataEvent;
    EXPECT_EQ(event.getPublishName(), QStringLiteral("pub.txt"));
    EXPECT_TRUE(event.getPublishEncryptionKey().isEmpty());
    EXPECT_FALSE(event.getPublishPassword().isEmpty());
    ASSERT_EQ(open->status(), 200);
    EXPECT_EQ(open->json().value(QStringLiteral("publicUrl")), QVariant(QString()));

    // Nothing to change is no change, and no error either.
    const Reply same = post("/api/publishFile", "{\"fileId\":5}");
    EXPECT_EQ(same.m_Status, 200);
    EXPECT_EQ(json(same).value(QStringLiteral("publicUrl")), QVariant(QString()));
    EXPECT_TRUE(noEvents());
}

TEST_F(JsonPublishingApiTest, unpublishWithdrawsOneVersionOrAll)
{
    published(5, 50);
    published(5, 51);
    const std::unique_ptr<OpenRequest> one = postOpen("/api/unpublishFile", "{\"fileId\":5,\"versionId\":51}");
    QList<CEvent> events = answerWithEvents(*one, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().m_SetPublishDataEvent.getVersionGlobalID(), QByteArray::number(51).rightJustified(32, 'V'));
    EXPECT_EQ(one->status(), 200);
    EXPECT_EQ(one->json().value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), 5u);

    const std::unique_ptr<OpenRequest> all = postOpen("/api/unpublishFile", "{\"fileId\":5}");
    events = answerWithEvents(*all, true);
    QSet<QByteArray> withdrawn;
    for (const CEvent& event : events) {
        EXPECT_TRUE(event.m_SetPublishDataEvent.isUnPublished());
        withdrawn.insert(event.m_SetPublishDataEvent.getVersionGlobalID());
    }
    EXPECT_EQ(withdrawn, (QSet<QByteArray>{QByteArray::number(50).rightJustified(32, 'V'),
                                           QByteArray::number(51).rightJustified(32, 'V')}));
    EXPECT_EQ(all->status(), 200);
}

// With feature questions on: a stored "no" publishes a plain link, no answer
// asks (error 70); plain publications never ask.
TEST_F(JsonPublishingApiTest, featureQuestionGuardsOnlyEncryptionAndShortLinks)
{
    CSettings::instance()->setSetting(CSetting::HttpApiEnableFeatureAlerts, QStringLiteral("true"));
    EXPECT_EQ(json(post("/api/publishFile", "{\"fileId\":5,\"encrypted\":true}")).value(QStringLiteral("error")), 70);
    EXPECT_TRUE(noEvents());

    CDontShowAgainAlerts::instance()->setFeatureUpgradeAction(CDontShowAgainAlerts::PublishEncryptionShortURL, 16,
                                                              CDontShowAgainAlerts::No);
    const std::unique_ptr<OpenRequest> open = postOpen("/api/publishFile", "{\"fileId\":5,\"encrypted\":true}");
    const QList<CEvent> events = answerWithEvents(*open, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().m_SetPublishDataEvent.getPublishEncryptionKey().isEmpty());
    ASSERT_EQ(open->status(), 200);
    EXPECT_FALSE(open->json().value(QStringLiteral("publicUrl")).toString().contains(QStringLiteral("k=")));
}
