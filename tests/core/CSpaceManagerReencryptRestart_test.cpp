// The secrets of the database follow the installation's encryption: what
// the owners wrote under the hashed super PIN is under the default key
// after a decryption and under the new key material after a new
// encryption, so that the Spaces still load after a restart. A restart is
// a second process on the same data folder and database file: it reads the
// super-PIN data from the registration row as the start does, unlocks when
// asked, loads hosts, Spaces and servers and reports what it found.
#include "core/CSpaceManager.h"

#include "CSpaceTestSupport.h"

#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "support/CTestDatabase.h"
#include "support/CTestSuperPin.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QString c_Pass = QStringLiteral("correct horse battery");
const QString c_SpaceUrl = QStringLiteral("kl2s://12@host.example:443/space");
const QString c_ServerUrl = QStringLiteral("https://srv.example");
const QString c_HostUrl = QStringLiteral("https://host.example");
// The line of the restart's output that holds its report.
const QByteArray c_ReportMark = QByteArrayLiteral("REENCRYPT-RESTART-REPORT ");

CSuperPIN* pin() { return CSuperPIN::instance(); }

// The super-PIN data as the registration row keeps it.
QByteArray storedPinData(quint32 registrationID)
{
    const QByteArray raw =
        CTestSpaces::scalar(QStringLiteral("SELECT SuperPinData FROM tbl_registration WHERE ID = ?"), {registrationID})
            .toByteArray();
    if (raw.isEmpty())
        return QByteArray();
    CStaticPasswordCrypter crypter(CSettings::instance()->getSettingAsString(CSetting::SuperPinDataPassword));
    QByteArray plain;
    if (!crypter.decrypt(CTask::isApplicationRunning, raw, plain))
        return QByteArray("<unreadable>");
    return plain;
}

// A URL as the program keeps it, and as a host's map key.
QString logical(const QString& url)
{
    CTransferUrl transferUrl;
    transferUrl.setEncodedUrl(url.toUtf8());
    return transferUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
}
QString hostKey(const QString& url)
{
    CTransferUrl transferUrl;
    transferUrl.setEncodedUrl(url.toUtf8());
    return transferUrl.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

QString readPublished(const QString& column)
{
    const QByteArray stored =
        CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_publishedversion WHERE ID = 20").arg(column))
            .toByteArray();
    // As the snapshot of the published files reads them.
    CLocalCrypter crypter;
    QByteArray plain;
    return crypter.decrypt(CTask::isApplicationRunning, stored, plain) ? QString::fromUtf8(plain)
                                                                        : QStringLiteral("<unreadable>");
}

} // namespace

// The restart: argv[1] the database folder, argv[2] "unlock" or "locked".
KL_TEST_HELPER(reencryptRestart)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        std::_Exit(2);
    CTask::s_AppState.store(CTask::AS_Running);
    CTask::setTasksMayStart(true);
    CTaskManager::instance()->shutdownTasks(true);
    CTaskManager::instance()->resetQueues();
    CTestDatabase database(QString::fromLocal8Bit(argv[1]));
    if (!database.isValid())
        std::_Exit(3);

    // The services the Spaces call, recording only.
    CServiceCalls calls;
    CTransferManagerService::install(std::make_shared<CRecordingTransferManager>(&calls));
    CArchiveManagerService::install(std::make_shared<CRecordingArchiveManager>(&calls));
    CGuiItemCacheService::install(std::make_shared<CRecordingGuiItemCache>(&calls));
    CBackupWriterService::install(std::make_shared<CRecordingBackupWriter>(&calls));
    CUserManagerService::install(std::make_shared<CRecordingUserManager>(&calls));
    CRecordingRepository repository(&calls);
    CRegRepository::install(&repository);
    CSettings::instance()->setSetting(CSetting::EnableFolderDecoration, QStringLiteral("false"));

    // The same login as the process that wrote the rows.
    auto account = std::make_shared<CTestLoginAccount>();
    ALoginAccount::install(account);
    CTestSuperPin pinState;
    pinState.account()->m_UserName = account->m_UserName;
    pinState.account()->m_RegistrationID = account->m_RegistrationID;
    pinState.useFakeServer();
    // As the start installs it.
    CSpaceManager::installReencryptHook();
    pin()->superPinDataLoaded(storedPinData(account->m_RegistrationID));

    QJsonObject report;
    if (qstrcmp(argv[2], "unlock") == 0) {
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        int code = 0;
        report.insert(QStringLiteral("unlock"), int(pin()->unlockLocalInstallation(c_Pass, reason, code)));
    }
    report.insert(QStringLiteral("status"), int(pin()->getEncryptionStatus()));

    CSpaceManager* manager = CSpaceManager::instance();
    manager->refreshHostInfosFromDB();
    bool hasVirtual = false;
    manager->refreshSpacesFromDB(hasVirtual);
    manager->refreshServersFromDB();

    const QSharedPointer<CSpace> space = manager->debug_getSpace(3, CSpace::LK_None, __FILE__, __LINE__);
    report.insert(QStringLiteral("spaceLoaded"), bool(space));
    if (space) {
        report.insert(QStringLiteral("keyUnreadable"), space->hasSpaceError(CSpace::E_KEY_UNREADABLE));
        // Held in its network form.
        const QUrl url = space->getSpaceURL().getUrl();
        report.insert(QStringLiteral("spaceUser"), url.userName());
        report.insert(QStringLiteral("spaceHost"), url.host());
        report.insert(QStringLiteral("spacePath"), url.path());
        report.insert(QStringLiteral("spaceKey"), space->getSpaceKeyAscii());
    }
    const QSharedPointer<CServer> server = manager->getServerById(7);
    report.insert(QStringLiteral("server"),
                  server ? server->getServerURL().toLogicalProtocolString(CTransferUrl::AllComponents) : QString());
    report.insert(QStringLiteral("hosts"), QJsonArray::fromStringList(manager->getHostInfoKeys()));
    report.insert(QStringLiteral("publishedKey"), readPublished(QStringLiteral("Key")));
    report.insert(QStringLiteral("publishedShortUrl"), readPublished(QStringLiteral("ShortUrlPath")));

    const QByteArray line = c_ReportMark + QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // Nothing of this process is to be written back or torn down.
    std::_Exit(0);
}

namespace {

class ReencryptAcrossRestart : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        m_Pin.account()->m_UserName = m_World->account()->m_UserName;
        m_Pin.account()->m_RegistrationID = m_World->account()->m_RegistrationID;
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT OR IGNORE INTO tbl_registration (ID, UserRegName, "
                                                     "Current, LoginData, RegServerList) VALUES (?, ?, 1, x'00', "
                                                     "x'00')"),
                                      {m_Pin.account()->m_RegistrationID, m_Pin.account()->m_UserName}));
        m_Pin.useFakeServer();
        pin()->superPinDataLoaded(QByteArray());
        // As the start installs it.
        CSpaceManager::installReencryptHook();
    }

    static bool convert(bool encrypt)
    {
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        int code = 0;
        return pin()->encryptLocalInstallation(CKeyAES::fromString(c_Pass), QString(), encrypt, reason, code);
    }

    // Starts the program again on this database and returns its report.
    QJsonObject restart(bool unlock)
    {
        QProcess child;
        startTestHelper(child, QStringLiteral("reencryptRestart"),
                        {m_World->database().folder(), unlock ? QStringLiteral("unlock") : QStringLiteral("locked")});
        if (!child.waitForFinished(2 * kPatienceMs)) {
            child.kill();
            child.waitForFinished();
            ADD_FAILURE() << "the restart did not end";
            return QJsonObject();
        }
        const QByteArray output = child.readAllStandardOutput();
        const QByteArray errors = child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith(c_ReportMark))
                return QJsonDocument::fromJson(line.mid(c_ReportMark.size())).object();
        }
        ADD_FAILURE() << "no report from the restart:\n" << output.toStdString() << errors.toStdString();
        return QJsonObject();
    }

    // The first two bytes of every stored secret, format and key type, as
    // `sqlite3` shows them: the Space's URL and key first.
    static QStringList headers()
    {
        const QStringList statements = {
            QStringLiteral("SELECT hex(substr(URL,1,2)) || '|' || hex(substr(SpaceKey,1,2)) FROM tbl_space"),
            QStringLiteral("SELECT hex(substr(ServerURL, 1, 2)) FROM tbl_server WHERE ID = 7"),
            QStringLiteral("SELECT hex(substr(URL, 1, 2)) FROM tbl_host WHERE ID = 8"),
            QStringLiteral("SELECT hex(substr(Key, 1, 2)) FROM tbl_publishedversion WHERE ID = 20"),
            QStringLiteral("SELECT hex(substr(ShortUrlPath, 1, 2)) FROM tbl_publishedversion WHERE ID = 20")};
        QStringList result;
        for (const QString& statement : statements)
            result.append(CTestSpaces::scalar(statement).toString());
        return result;
    }
    static QStringList all(const QString& header)
    {
        return {header + QLatin1Char('|') + header, header, header, header, header};
    }

    void writeSecrets()
    {
        ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("URL"), c_SpaceUrl},
                                          {QStringLiteral("SpaceKey"), QStringLiteral("space-key")}}));
        ASSERT_TRUE(m_World->addServer(7, QStringLiteral("server"), QByteArray(32, 'S'), c_ServerUrl));
        ASSERT_TRUE(m_World->addHost(8, c_HostUrl, QStringLiteral("3.7.5")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                           "PublishTime, Key, ShortUrlPath, PublishName) VALUES (20, 3, 1, 1, 10, 1.0e12, ?, ?, 'p')"),
            {CTestSpaces::encrypted(QStringLiteral("pub-key")), CTestSpaces::encrypted(QStringLiteral("/s/abc"))}));
        m_World->reload();
    }

    // The Space loads whole, and every other secret reads as written.
    static void expectEverythingReadable(const QJsonObject& report)
    {
        const QString text = QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(report.value(QStringLiteral("spaceLoaded")).toBool());
        EXPECT_FALSE(report.value(QStringLiteral("keyUnreadable")).toBool(true));
        EXPECT_EQ(report.value(QStringLiteral("spaceUser")).toString(), QStringLiteral("12"));
        EXPECT_EQ(report.value(QStringLiteral("spaceHost")).toString(), QStringLiteral("host.example"));
        EXPECT_EQ(report.value(QStringLiteral("spacePath")).toString(), QStringLiteral("/space"));
        EXPECT_EQ(report.value(QStringLiteral("spaceKey")).toString(), QStringLiteral("space-key"));
        EXPECT_EQ(report.value(QStringLiteral("server")).toString(), logical(c_ServerUrl));
        EXPECT_EQ(report.value(QStringLiteral("hosts")).toArray(), QJsonArray({hostKey(c_HostUrl)}));
        EXPECT_EQ(report.value(QStringLiteral("publishedKey")).toString(), QStringLiteral("pub-key"));
        EXPECT_EQ(report.value(QStringLiteral("publishedShortUrl")).toString(), QStringLiteral("/s/abc"));
    }

    CTestSuperPin m_Pin;
};

} // namespace

TEST_F(ReencryptAcrossRestart, theSecretsFollowTheInstallationsEncryption)
{
    ASSERT_TRUE(convert(true));
    const CKeyAES firstKey = pin()->getHashedSuperPin();
    writeSecrets();
    EXPECT_EQ(headers(), all(QStringLiteral("0201")));

    ASSERT_TRUE(convert(false));
    EXPECT_EQ(headers(), all(QStringLiteral("0200")));
    QJsonObject report = restart(false);
    EXPECT_EQ(report.value(QStringLiteral("status")).toInt(), int(CSuperPIN::ENC_Off));
    expectEverythingReadable(report);

    // New key material: the values go under it.
    ASSERT_TRUE(convert(true));
    ASSERT_FALSE(pin()->getHashedSuperPin().isEmpty());
    EXPECT_FALSE(pin()->getHashedSuperPin().equals(firstKey));
    EXPECT_EQ(headers(), all(QStringLiteral("0201")));
    report = restart(true);
    EXPECT_EQ(report.value(QStringLiteral("unlock")).toInt(), int(CSuperPIN::ENC_Unlocked));
    EXPECT_EQ(report.value(QStringLiteral("status")).toInt(), int(CSuperPIN::ENC_Unlocked));
    expectEverythingReadable(report);

    // And they need it: a restart that is not unlocked cannot read them.
    report = restart(false);
    EXPECT_EQ(report.value(QStringLiteral("status")).toInt(), int(CSuperPIN::ENC_Locked));
    EXPECT_TRUE(report.value(QStringLiteral("spaceLoaded")).toBool());
    EXPECT_TRUE(report.value(QStringLiteral("keyUnreadable")).toBool());
    EXPECT_EQ(report.value(QStringLiteral("publishedKey")).toString(), QStringLiteral("<unreadable>"));
}

TEST_F(ReencryptAcrossRestart, withoutTheHookTheDecryptedRestartCannotReadTheSpace)
{
    ASSERT_TRUE(convert(true));
    writeSecrets();
    pin()->setReencryptHook(CSuperPIN::RH_Database, nullptr);
    ASSERT_TRUE(convert(false));
    EXPECT_EQ(headers(), all(QStringLiteral("0201")));
    const QJsonObject report = restart(false);
    EXPECT_EQ(report.value(QStringLiteral("status")).toInt(), int(CSuperPIN::ENC_Off));
    EXPECT_TRUE(report.value(QStringLiteral("spaceLoaded")).toBool());
    EXPECT_TRUE(report.value(QStringLiteral("keyUnreadable")).toBool());
}
