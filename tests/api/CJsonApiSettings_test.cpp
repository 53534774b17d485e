// The application settings of the API through the real server: which
// settings each caller sees and may change, the checks of a change, that
// no secret is read back, the feature choices, the about object, and the
// support request against the operator stand-in.
#include "ApiTestWorld.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CRegStandIn.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class JsonSettingsApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        api()->setRoutes(CHttpApi::defaultRoutes());
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("alice"));
        account->setRegServerDeviceID(42);
        account->setAccountActive(true);
        settings()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw-secret"));
        settings()->setSetting(CSetting::ProxyCredentials, QStringLiteral("proxyuser:proxy-secret"));
        CDontShowAgainAlerts::instance()->clear();
    }
    void TearDown() override
    {
        CDontShowAgainAlerts::instance()->clear();
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        ApiServerTest::TearDown();
    }

    static CSettings* settings() { return CSettings::instance(); }
    static QString key(CSetting::ID id) { return settings()->getSettingKey(id); }
    static QByteArray authorization() { return "Authorization: Basic " + QByteArray("alice:pw-secret").toBase64(); }
    Reply call(const QByteArray& path) const { return get(path, {authorization()}); }
    Reply post(const QByteArray& path, const QVariantMap& body) const
    {
        return request("POST", path, {authorization(), "Content-Type: application/json"}, CJson::serialize(body));
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    static int error(const Reply& reply) { return json(reply).value(QStringLiteral("error")).toInt(); }
    static QString message(const Reply& reply) { return json(reply).value(QStringLiteral("error_message")).toString(); }
    static QStringList keys(const Reply& reply)
    {
        QStringList out;
        for (const QVariant& entry : CJson::parse(reply.m_Body).toList())
            out << entry.toMap().value(QStringLiteral("key")).toString();
        return out;
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
};

} // namespace

// The web GUI sees the nine shared settings; local tools also the local
// ones, and the Space web-access default only while the user may choose it.
TEST_F(JsonSettingsApiTest, eachCallerListsItsEditableSettingsInOrder)
{
    const QStringList shared = {key(CSetting::EnableKeyRepository),  key(CSetting::DefaultServer),
                                key(CSetting::NotificationTypes),    key(CSetting::ImmediateEmailNotificationTypes),
                                key(CSetting::DailyEmailNotificationTypes), key(CSetting::AdminEmailNotification),
                                key(CSetting::AutoAcceptInvitation), key(CSetting::HttpApiEnableFeatureAlerts),
                                key(CSetting::DefaultJoinMode)};
    ASSERT_TRUE(settings()->setSetting(CSetting::EnableSpaceWebaccess, QStringLiteral("true")));
    EXPECT_EQ(keys(call("/web/getSettings")), shared);
    const QStringList local = keys(call("/api/getSettings"));
    ASSERT_EQ(local.size(), 19);
    EXPECT_EQ(local.mid(0, 9), shared);
    EXPECT_EQ(local.at(9), key(CSetting::WorkingSetSize));
    EXPECT_EQ(local.last(), key(CSetting::EnableFsLocking));

    for (const char* value : {"user-default", "user-true"}) {
        ASSERT_TRUE(settings()->setSetting(CSetting::EnableSpaceWebaccess, QString::fromLatin1(value)));
        const QStringList withWebAccess = keys(call("/api/getSettings"));
        ASSERT_EQ(withWebAccess.size(), 20) << value;
        EXPECT_EQ(withWebAccess.last(), key(CSetting::DefaultSpaceWebaccess));
        EXPECT_EQ(keys(call("/web/getSettings")).size(), 9);
    }
}

// Each type has its form; the notification settings are bit sets with the
// five types the user can choose.
TEST_F(JsonSettingsApiTest, settingObjectsCarryTypeValueAndChoices)
{
    ASSERT_TRUE(settings()->setSetting(CSetting::NotificationTypes, 9LL));
    const QVariantMap bitmask = json(call("/api/getSetting?key=" + key(CSetting::NotificationTypes).toUtf8()));
    EXPECT_EQ(bitmask.value(QStringLiteral("type")).toString(), QStringLiteral("bitmask"));
    EXPECT_EQ(bitmask.value(QStringLiteral("value")).toLongLong(), 9);
    const QVariantList flags = bitmask.value(QStringLiteral("flags")).toList();
    ASSERT_EQ(flags.size(), 5);
    const QStringList labels = {"Conflicts and Errors", "Invitations and Members", "Files and Versions", "Comments",
                                "Published Files"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(flags[i].toMap().value(QStringLiteral("bit")).toUInt(), 1u << i);
        EXPECT_EQ(flags[i].toMap().value(QStringLiteral("label")).toString(), labels[i]);
    }
    EXPECT_FALSE(bitmask.contains(QStringLiteral("options")));

    const QVariantMap choice = json(call("/web/getSetting?key=" + key(CSetting::DefaultJoinMode).toUtf8()));
    EXPECT_EQ(choice.value(QStringLiteral("type")).toString(), QStringLiteral("enum"));
    EXPECT_EQ(choice.value(QStringLiteral("options")).toStringList(),
              (QStringList{"default", "offline-available", "non-offline-available", "virtual"}));

    ASSERT_TRUE(settings()->setSetting(CSetting::BackupPath, m_Dir.filePath(QStringLiteral("backup"))));
    const QVariantMap path = json(call("/api/getSetting?key=" + key(CSetting::BackupPath).toUtf8()));
    EXPECT_EQ(path.value(QStringLiteral("type")).toString(), QStringLiteral("path"));
    EXPECT_EQ(path.value(QStringLiteral("value")).toString(), m_Dir.filePath(QStringLiteral("backup")) + '/');

    const QVariantMap flag = json(call("/api/getSetting?key=" + key(CSetting::AutoAcceptInvitation).toUtf8()));
    EXPECT_EQ(flag.value(QStringLiteral("type")).toString(), QStringLiteral("bool"));
    EXPECT_EQ(flag.value(QStringLiteral("value")).type(), QVariant::Bool);
}

// A setting that is not editable can still be read, but none that holds a
// secret: those are refused exactly like a key that does not exist.
TEST_F(JsonSettingsApiTest, getSettingNeverGivesOutASecret)
{
    const QVariantMap readable = json(call("/web/getSetting?key=" + key(CSetting::LogLevel).toUtf8()));
    EXPECT_EQ(readable.value(QStringLiteral("key")).toString(), key(CSetting::LogLevel));

    const QList<CSetting::ID> secrets = {CSetting::HttpApiPassword, CSetting::ProxyCredentials,
                                         CSetting::HttpApiPrivateKey, CSetting::ScreenLockPin,
                                         CSetting::SuperPinHashSalt, CSetting::DUDEStorePassPhrase,
                                         CSetting::PasswordHashSalt, CSetting::SharedSecretText};
    QStringList refused;
    for (const CSetting::ID id : secrets)
        refused << key(id);
    refused << QStringLiteral("no-such-setting") << QString();
    for (const QString& name : refused) {
        for (const QByteArray& root : {QByteArray("/api/"), QByteArray("/web/")}) {
            const Reply reply = call(root + "getSetting?key=" + name.toUtf8());
            EXPECT_EQ(reply.m_Status, 400) << name.toStdString();
            EXPECT_EQ(error(reply), 21) << name.toStdString();
            EXPECT_EQ(message(reply), QStringLiteral("Invalid Parameter: '%1'").arg(name));
            EXPECT_FALSE(reply.m_Body.contains("pw-secret") || reply.m_Body.contains("proxy-secret"))
                << reply.m_Body.constData();
        }
    }
}

// What a change must pass, per caller; a change that passes is stored.
TEST_F(JsonSettingsApiTest, setSettingChecksKeyAndValueBeforeStoring)
{
    struct Case
    {
        const char* root;
        CSetting::ID id;
        QString value;
        QString refusal; // empty: accepted
    };
    const QString tooLong = m_Dir.filePath(QString(5000, QLatin1Char('a')));
    const QList<Case> cases = {
        {"/api/", CSetting::WorkingSetSize, "-2", "Invalid Parameter: '-2'"},
        {"/api/", CSetting::WorkingSetSize, "-1", ""},
        {"/api/", CSetting::WorkingSetSize, "0", ""},
        {"/api/", CSetting::AutostartDelay, "-1", "Invalid Parameter: '-1'"},
        {"/api/", CSetting::AutostartDelay, "5", ""},
        {"/api/", CSetting::SyncNetworkConnection, "WiFi", "Invalid Parameter: 'WiFi'"},
        {"/api/", CSetting::SyncNetworkConnection, "wifi", ""},
        {"/web/", CSetting::DefaultJoinMode, "virtual", ""},
        {"/web/", CSetting::DataPath, m_Dir.path(), "Invalid Parameter: 'data-path'"},
        {"/web/", CSetting::WorkingSetSize, "5", "Invalid Parameter: 'working-set-size'"},
        {"/api/", CSetting::HttpApiPassword, "new", "Invalid Parameter: 'http-api-password'"},
        {"/api/", CSetting::DataPath, tooLong, "Invalid path: "},
    };
    for (const Case& c : cases) {
        const QString before = settings()->getSettingAsString(c.id);
        const Reply reply =
            post(QByteArray(c.root) + "setSetting", {{QStringLiteral("key"), key(c.id)}, {QStringLiteral("value"), c.value}});
        const std::string what = key(c.id).toStdString() + "=" + c.value.toStdString();
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(reply.m_Body, "{ \"result\" : true }") << what;
            EXPECT_EQ(settings()->getSettingAsString(c.id), c.value) << what;
        } else {
            EXPECT_EQ(error(reply), 21) << what;
            EXPECT_TRUE(message(reply).startsWith(c.refusal)) << what << ": " << message(reply).toStdString();
            EXPECT_EQ(settings()->getSettingAsString(c.id), before) << what;
        }
    }
    EXPECT_EQ(error(call("/api/setSetting?key=working-set-size&value=3")), 2) << "changes need a POST";
}

// The answer to a feature question is kept per feature and Space; without
// "useNewFeature" it is No, and unsetting asks again.
TEST_F(JsonSettingsApiTest, featureChoicesAreStoredPerSpace)
{
    CDontShowAgainAlerts* alerts = CDontShowAgainAlerts::instance();
    EXPECT_EQ(post("/web/setFeatureChoice", {{"featureId", "WebAccess"}, {"spaceId", 12}}).m_Body,
              "{ \"result\" : true }");
    EXPECT_EQ(alerts->featureUpgradeAction(CDontShowAgainAlerts::WebAccess, 12), CDontShowAgainAlerts::No);
    post("/web/setFeatureChoice", {{"featureId", 104}, {"spaceId", 12}, {"useNewFeature", true}});
    EXPECT_EQ(alerts->featureUpgradeAction(CDontShowAgainAlerts::AutomaticTrashCleanup, 12), CDontShowAgainAlerts::Yes);
    EXPECT_NE(alerts->featureUpgradeAction(CDontShowAgainAlerts::AutomaticTrashCleanup, 13), CDontShowAgainAlerts::Yes);
    post("/web/unsetFeatureChoice", {{"featureId", 104}, {"spaceId", 12}});
    EXPECT_EQ(alerts->featureUpgradeAction(CDontShowAgainAlerts::AutomaticTrashCleanup, 12),
              CDontShowAgainAlerts::AskUser);

    for (const QVariantMap& body : {QVariantMap{{"spaceId", 12}}, QVariantMap{{"featureId", 0}, {"spaceId", 12}}}) {
        const Reply missing = post("/web/setFeatureChoice", body);
        EXPECT_EQ(error(missing), 20);
        EXPECT_EQ(message(missing), QStringLiteral("Missing Parameter: 'featureId'"));
    }
}

// "about" needs no login; the import folder is named only to the web-GUI
// client. A backup names its file; the local-only requests do not exist for
// the web GUI.
TEST_F(JsonSettingsApiTest, aboutAndTheLocalOnlyActions)
{
    const QVariantMap about = json(get("/web/about"));
    const CVersionNumber version;
    EXPECT_EQ(about.value(QStringLiteral("version")).toString(), version.toGuiString(true));
    EXPECT_EQ(about.value(QStringLiteral("versionNumber")).toString(), version.toExtendedKernelString());
    EXPECT_EQ(about.value(QStringLiteral("updateAvailable")).type(), QVariant::Bool);
    EXPECT_FALSE(about.contains(QStringLiteral("ImportVersionsPath")));

    const Reply backup = post("/api/createBackup", {});
    EXPECT_TRUE(json(backup).value(QStringLiteral("result")).toBool()) << backup.m_Body.constData();
    EXPECT_TRUE(QFileInfo(json(backup).value(QStringLiteral("path")).toString()).isFile()) << backup.m_Body.constData();

    for (const char* name : {"createBackup", "quitApplication"}) {
        const Reply hidden = post("/web/" + QByteArray(name), {});
        EXPECT_EQ(message(hidden), QStringLiteral("Unknown function")) << name;
    }
}

namespace {

// The account as the support request asks it: the upload goes to the
// operator stand-in.
class SettingsSupportAccount : public ALoginAccount
{
public:
    explicit SettingsSupportAccount(const CRegStandIn& server)
        : m_Server(server)
    {
    }
    bool isUserDisabled() const override { return false; }
    bool isDeviceWipedOut() const override { return false; }
    bool iAmInboxUser() const override { return false; }
    quint32 getRegistrationID() const override { return 1; }
    QString getRegUserName() const override { return QStringLiteral("alice"); }
    quint64 getRegServerDeviceID() const override { return 42; }
    QString getLogUploadUrl() const override { return m_Server.url(QStringLiteral("/upload.php")).toString(); }

private:
    const CRegStandIn& m_Server;
};

} // namespace

// The support request answers once the upload has ended: with the logs
// zipped, without them only the form, and a failed upload with error 1.
TEST_F(JsonSettingsApiTest, supportRequestAnswersAfterTheUpload)
{
    CRegStandIn server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const std::shared_ptr<ALoginAccount> previous = ALoginAccount::current();
    ALoginAccount::install(std::make_shared<SettingsSupportAccount>(server));
    const QString logs = settings()->localLogsFolder().absolutePathAndName();
    ASSERT_TRUE(QDir().mkpath(logs));
    QFile log(logs + QStringLiteral("/client.log"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write("a line of the log\n");
    log.close();
    const auto uploads = [&server]() {
        return server.control("GET", QStringLiteral("dump")).value(QStringLiteral("uploads")).toArray();
    };

    const Reply withLogs = post("/web/sendSupportRequest", {{"contactName", "Alice"}, {"description", "it stopped"}});
    EXPECT_EQ(withLogs.m_Body, "{ \"result\" : true }");
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_EQ(uploads().at(0).toObject().value(QStringLiteral("filename")).toString(),
              QStringLiteral("Moravelle-logs.zip"));

    const Reply withoutLogs = post("/api/sendSupportRequest", {{"contactEmail", "a@example.invalid"}, {"sendLogs", false}});
    EXPECT_EQ(withoutLogs.m_Body, "{ \"result\" : true }");
    ASSERT_EQ(uploads().size(), 2);
    const QJsonObject formOnly = uploads().at(1).toObject();
    EXPECT_TRUE(formOnly.value(QStringLiteral("filename")).toString().isEmpty()) << "no file part";
    bool hasEmail = false;
    for (const QJsonValue& field : formOnly.value(QStringLiteral("fields")).toArray())
        hasEmail |= field.toArray().at(1).toString() == QLatin1String("a@example.invalid");
    EXPECT_TRUE(hasEmail);

    ASSERT_TRUE(server.addFault(QJsonObject{{"path", "upload"}, {"action", "http"}, {"status", 500}}));
    const Reply failed = post("/web/sendSupportRequest", {{"sendLogs", false}});
    EXPECT_EQ(failed.m_Status, 500);
    EXPECT_EQ(error(failed), 1);
    EXPECT_TRUE(message(failed).startsWith(QStringLiteral("Failed to upload"))) << message(failed).toStdString();

    ALoginAccount::install(previous);
}
