// The settings of one Space through the real server on a real database:
// the settings object per caller, the checks of a change by key, and the
// file life-cycle and trash requests, which answer once their event group
// was processed, with its outcome. The test plays the synchroniser: it
// takes the generated event and completes it with the result it chooses.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CGuiEventWaiter.h"
#include "core/CGuiItemCache.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDateTime>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class JsonSpaceSettingsApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12: alice is administrator, scans every 90.5 s, keeps data 24
        // months; 14: she may only look.
        const QVariantHash space12 = {{QStringLiteral("ScanMode"), 1},
                                      {QStringLiteral("ScanInterval"), 90500},
                                      {QStringLiteral("DataRetentionType"), 1},
                                      {QStringLiteral("DataRetentionPeriod"), 24}};
        for (const auto& s : {std::make_pair(12u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            QVariantHash columns = s.first == 12 ? space12 : QVariantHash();
            columns.insert(QStringLiteral("LocalUser"), 10 + s.first);
            columns.insert(QStringLiteral("LocalDevice"), 20 + s.first);
            columns.insert(QStringLiteral("SpaceRoot"), root);
            ASSERT_TRUE(m_World->addSpace(s.first, columns));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        ASSERT_TRUE(addFile(1, 12, 4 | 1, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(5, 12, 4, QStringLiteral("/"), QStringLiteral("a.txt")));
        ASSERT_TRUE(addFile(2, 14, 4 | 1, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(20, 14, 4, QStringLiteral("/"), QStringLiteral("c.txt")));
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateSpace(14);
    }
    void TearDown() override
    {
        CGuiEventWaiter::s_WaitLimitMs = 120 * 1000;
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                           "VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?)"),
            {id, space, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name});
    }
    Reply post(const QByteArray& path, const QVariantMap& body) const
    {
        return request("POST", path, {authorization(), "Content-Type: application/json"}, CJson::serialize(body));
    }
    std::unique_ptr<OpenRequest> postOpen(const QByteArray& path, const QVariantMap& body)
    {
        return JsonSpacesApiTest::postOpen(path, CJson::serialize(body));
    }
    QVariantMap setting(const char* key, const QVariant& value, const QByteArray& root = "/api/") const
    {
        return json(post(root + "setSpaceSetting", {{"id", 12}, {"key", key}, {"value", value}}));
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
};

} // namespace

// The local settings only outside the web GUI; an invitation has none.
TEST_F(JsonSpaceSettingsApiTest, settingsObjectPerCaller)
{
    const QVariantMap local = json(call("/api/getSpaceSettings?id=12"));
    EXPECT_EQ(local.value(QStringLiteral("scanInterval")).toULongLong(), 90u) << "seconds, rounded down";
    EXPECT_EQ(local.value(QStringLiteral("dataRetentionPeriod")).toUInt(), 24u);
    EXPECT_TRUE(local.contains(QStringLiteral("active")));
    EXPECT_EQ(local.value(QStringLiteral("webAccessEnabled")).toString(), QStringLiteral("default"));

    const QVariantMap web = json(call("/web/getSpaceSettings?id=12"));
    for (const char* hidden : {"scanInterval", "active", "webAccessEnabled", "availableOffline", "fsLockingEnabled"})
        EXPECT_FALSE(web.contains(QLatin1String(hidden))) << hidden;
    EXPECT_TRUE(web.contains(QStringLiteral("serverVersionCount")));
    EXPECT_FALSE(json(call("/web/getSpaceSettings?id=14")).contains(QStringLiteral("dataRetentionPeriod")))
        << "retention keys only while retention is on";

    EXPECT_EQ(call("/api/getSpaceSettings?id=" + QByteArray::number(0x80000005u)).m_Body, "{  }");
    EXPECT_EQ(error(call("/api/getSpaceSettings?id=99")), 40);
}

// Each key is checked against the caller, the rights and its value; only
// a change that passes reaches the Space.
TEST_F(JsonSpaceSettingsApiTest, setSpaceSettingChecksKeyRightsAndValue)
{
    const QSharedPointer<CSpace> space = m_World->space(12);
    QVariantMap reply = setting("scanInterval", "30");
    EXPECT_EQ(reply.value(QStringLiteral("error")).toInt(), 21);
    EXPECT_EQ(reply.value(QStringLiteral("error_message")).toString(), QStringLiteral("Invalid value 30s. Minimum is one minute"));
    EXPECT_EQ(space->getScanInterval(), 90500u);
    EXPECT_TRUE(setting("scanInterval", "60").value(QStringLiteral("result")).toBool());
    EXPECT_EQ(space->getScanMode(), CSpace::SM_Periodic);
    EXPECT_EQ(space->getScanInterval(), 60000u);
    EXPECT_TRUE(setting("scanInterval", "0").value(QStringLiteral("result")).toBool());
    EXPECT_EQ(space->getScanMode(), CSpace::SM_Automatic);
    EXPECT_EQ(setting("scanInterval", "soon").value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Invalid Parameter: 'value' = soon"));

    EXPECT_TRUE(setting("serverVersionCount", "0").value(QStringLiteral("result")).toBool());
    EXPECT_EQ(space->getServerVersionCount(), 0xFFFFFFFFu);
    EXPECT_EQ(json(call("/web/getSpaceSettings?id=12")).value(QStringLiteral("serverVersionCount")).toUInt(), 0u);

    struct Refusal
    {
        QByteArray root;
        QVariantMap body;
        int error;
        QString message;
    };
    const QList<Refusal> refusals = {
        {"/api/", {{"id", 12}, {"key", "Active"}, {"value", true}}, 21, "Invalid Parameter: 'key' = Active"},
        {"/web/", {{"id", 12}, {"key", "scanInterval"}, {"value", "60"}}, 21, "Invalid Parameter: 'key' = scanInterval"},
        {"/api/", {{"spaceId", 12}, {"key", "webAccessEnabled"}, {"value", "TRUE"}}, 21, "Invalid Parameter: 'value' = TRUE"},
        {"/api/", {{"id", 0x80000005u}, {"key", "active"}, {"value", true}}, 40, "Invalid Parameter: 'id' = 2147483653"},
        {"/api/", {{"id", 14}, {"key", "serverVersionCount"}, {"value", "3"}}, 30, ""},
        {"/api/", {{"id", 14}, {"key", "dataRetentionPeriod"}, {"value", "3"}}, 21,
         "Data Retention can't be enabled after the Space has been created"},
        {"/api/", {{"id", 99}, {"key", "active"}, {"value", true}}, 40, ""},
    };
    for (const Refusal& r : refusals) {
        const Reply answer = post(r.root + "setSpaceSetting", r.body);
        EXPECT_EQ(error(answer), r.error) << answer.m_Body.constData();
        if (!r.message.isEmpty())
            EXPECT_EQ(message(answer), r.message);
    }
    EXPECT_EQ(space->getScanMode(), CSpace::SM_Automatic);

    // The checks pass for the web GUI too; the Space itself never shortens
    // the period (a longer one would go to the host first).
    const QVariantMap period = setting("dataRetentionPeriod", "12", "/web/");
    EXPECT_TRUE(period.value(QStringLiteral("result")).toBool()) << CJson::serialize(period).constData();
    EXPECT_EQ(space->getDataRetentionPeriod(), 24u);
    EXPECT_TRUE(json(post("/api/setSpaceSyncEnabled", {{"id", 12}})).value(QStringLiteral("result")).toBool());
    EXPECT_FALSE(space->getTransferEnabled(false)) << "absent counts as false";
}

// A WebDAV or personal host Space carries no Space settings: a change is
// refused with the reason, and nothing is stored.
TEST_F(JsonSpaceSettingsApiTest, aSettingTheSpacesServerCannotKeepIsRefusedInWords)
{
    const QString root = m_Dir.filePath(QStringLiteral("space16"));
    ASSERT_TRUE(QDir().mkpath(root));
    for (const char* url : {"davs://16:pw@dav.example:443/dav/space/", "davo://16:pw@host.example:443/space"}) {
        SCOPED_TRACE(url);
        m_World.reset();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(16, {{QStringLiteral("LocalUser"), 26},
                                           {QStringLiteral("LocalDevice"), 36},
                                           {QStringLiteral("SpaceRoot"), root},
                                           {QStringLiteral("URL"), QString::fromLatin1(url)}}));
        ASSERT_TRUE(m_World->addMember(16, 26, QStringLiteral("alice"), 0x7FF, 36, QStringLiteral("DEVALICE16")));
        m_World->reload();
        const QSharedPointer<CSpace> space = m_World->space(16);
        ASSERT_TRUE(space);
        const struct
        {
            const char* key;
            const char* value;
        } cases[] = {{"defaultJoinMode", "non-offline-available"}, {"webAccessEnabled", "true"}, {"trashExpiry", "30"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            const Reply answer = post("/api/setSpaceSetting", {{"id", 16}, {"key", c.key}, {"value", c.value}});
            EXPECT_EQ(error(answer), 3) << answer.m_Body.constData();
            EXPECT_TRUE(message(answer).startsWith(QStringLiteral("The server of this Space cannot keep its setting")))
                << answer.m_Body.constData();
        }
        EXPECT_EQ(space->getDefaultJoinMode(), CSpace::JM_None);
        EXPECT_EQ(space->getWebAccess(), CSpace::WA_Default);
        EXPECT_EQ(space->getTrashExpiry(), 0u);
    }
}

// The retention start may lie one month beyond the period back, no more;
// the change answers once its group was processed.
TEST_F(JsonSpaceSettingsApiTest, retentionStartTimeIsBoundByThePeriod)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto startBack = [&now](int months) { return now.addMonths(-months).addDays(1).toString(Qt::ISODate); };
    const Reply tooOld = post("/api/setRetentionStartTime", {{"fileId", 5}, {"startTime", now.addMonths(-26).toString(Qt::ISODate)}});
    EXPECT_EQ(error(tooOld), 21);
    EXPECT_EQ(message(tooOld), QStringLiteral("Invalid startTime, must not be older than the retention period"));
    EXPECT_EQ(message(post("/api/setRetentionStartTime", {{"fileId", 5}})), QStringLiteral("Invalid value for startTime"));
    // A start after today would hold the document beyond any period.
    for (const QDateTime& later : {now.addDays(2), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)}) {
        const Reply ahead = post("/api/setRetentionStartTime", {{"fileId", 5}, {"startTime", later.toString(Qt::ISODate)}});
        EXPECT_EQ(error(ahead), 21);
        EXPECT_EQ(message(ahead), QStringLiteral("Invalid startTime, must not be later than today"));
    }
    EXPECT_EQ(error(post("/api/setRetentionStartTime", {{"fileId", 77}, {"startTime", startBack(1)}})), 43);
    EXPECT_EQ(message(post("/api/setAutoDelete", {{"fileId", 20}, {"autoDelete", true}})),
              QStringLiteral("Insufficient rights")) << "Space 14: no right to change files";
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));

    const std::unique_ptr<OpenRequest> open =
        postOpen("/api/setRetentionStartTime", {{"fileId", 5}, {"startTime", startBack(25)}});
    const CEvent event = takeEvent();
    EXPECT_FALSE(waitUntil([&]() { return open->m_Closed; }, 100)) << "no answer before the group";
    events()->complete(event, true);
    ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
    EXPECT_EQ(open->body(), "{ \"result\" : true }");
}

// Every member's retention judges the start: it is bound by the server's
// clock as known here, so a computer whose clock runs years behind or ahead
// cannot date a document out of its period, or past today, for everyone.
TEST_F(JsonSpaceSettingsApiTest, retentionStartTimeIsBoundByTheServersClock)
{
    const CDBFile file = CDBFile::getEntryByID(5);
    ASSERT_TRUE(file.isValid());
    const QString server = m_World->space(file.getSpaceID())->getEncodedServerString();
    ASSERT_FALSE(server.isEmpty());
    const qint64 years3 = 3 * 365LL * 86400000;
    const struct
    {
        const char* name;
        qint64 diffMs;  // the server's clock against this computer's
        const char* words;
    } cases[] = {
        {"this computer three years behind", years3, "Invalid startTime, must not be older than the retention period"},
        {"this computer three years ahead", -years3, "Invalid startTime, must not be later than today"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CServerClock::forgetAll();
        CServerClock::noteAccepted(server, c.diffMs);
        // Today by this computer's clock.
        const Reply answer = post("/api/setRetentionStartTime",
                                  {{"fileId", 5}, {"startTime", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        EXPECT_EQ(error(answer), 21);
        EXPECT_EQ(message(answer), QString::fromUtf8(c.words));
    }
    CServerClock::forgetAll();
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

// A group the synchroniser refused is an error, never a success; an
// unknown Space is named.
TEST_F(JsonSpaceSettingsApiTest, eventRequestsAnswerTheOutcomeOfTheirGroup)
{
    const Reply noSpace = post("/api/emptyTrash", {{"spaceId", 0}});
    EXPECT_EQ(noSpace.m_Status, 404);
    EXPECT_EQ(error(noSpace), 40);
    EXPECT_EQ(message(noSpace), QStringLiteral("Unknown Space"));

    struct Request
    {
        QByteArray path;
        QVariantMap body;
    };
    const QList<Request> requests = {{"/api/emptyTrash", {{"spaceId", 12}}},
                                     {"/api/setAutoDelete", {{"fileId", 5}, {"autoDelete", true}}}};
    for (const Request& r : requests) {
        for (const bool result : {false, true}) {
            const std::unique_ptr<OpenRequest> open = postOpen(r.path, r.body);
            events()->complete(takeEvent(), result);
            ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; })) << r.path.constData();
            if (result) {
                EXPECT_EQ(open->body(), "{ \"result\" : true }") << r.path.constData();
            } else {
                EXPECT_EQ(open->status(), 500) << r.path.constData();
                EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 1) << r.path.constData();
            }
        }
    }
}

// What an emptied trash kept is said with the answer: a guarded file of a
// retention Space stays, and the caller learns how many and why.
TEST_F(JsonSpaceSettingsApiTest, emptyTrashSaysHowManyEntriesStayedAndWhy)
{
    ASSERT_TRUE(addFile(30, 12, 4 | 2, QStringLiteral("/"), QStringLiteral("kept.txt")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, "
                                                 "GlobalID, ResourceID, VersionNo, Size, Flags) VALUES (300, 12, 30, "
                                                 "22, 1.0e12, 'V300', 'R300', 1, 3, 0)")));
    const std::unique_ptr<OpenRequest> open = postOpen("/api/emptyTrash", {{"spaceId", 12}});
    events()->complete(takeEvent(), true);
    ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
    const QVariantMap reply = open->json();
    EXPECT_TRUE(reply.value(QStringLiteral("result")).toBool()) << open->body().constData();
    EXPECT_EQ(reply.value(QStringLiteral("keptInTrash")).toInt(), 1);
    EXPECT_EQ(reply.value(QStringLiteral("keptReason")).toString(),
              QStringLiteral("Kept in the trash: 1. Their retention period has not passed, or they are protected "
                             "from deletion."));
}

// With feature alerts on, a shared setting that older clients do not know
// is asked about first and changes nothing; once the user said yes for the
// Space, the request goes on to its value check.
TEST_F(JsonSpaceSettingsApiTest, featureQuestionComesBeforeTheChange)
{
    CDontShowAgainAlerts::instance()->clear();
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::HttpApiEnableFeatureAlerts, true));
    const QVariantMap asked = setting("webAccessEnabled", "TRUE");
    EXPECT_EQ(asked.value(QStringLiteral("error")).toInt(), 70) << CJson::serialize(asked).constData();
    EXPECT_EQ(json(post("/api/setSpaceSetting", {{"id", 14}, {"key", "webAccessEnabled"}, {"value", "true"}}))
                  .value(QStringLiteral("error"))
                  .toInt(),
              30)
        << "rights before the question";

    post("/api/setFeatureChoice", {{"featureId", "WebAccess"}, {"spaceId", 12}, {"useNewFeature", true}});
    EXPECT_EQ(setting("webAccessEnabled", "TRUE").value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Invalid Parameter: 'value' = TRUE"));
    CDontShowAgainAlerts::instance()->clear();
}
