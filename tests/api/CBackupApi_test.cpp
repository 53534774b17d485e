// The backup, CSV-export and QR-code routes through the real server: a
// backup only for a session opened with the password and never left in the
// backup folder, the activity CSV of a Space its administrator may export,
// written inside a temporary folder that goes afterwards, and a QR code that
// a real reader decodes.
#include "JsonApiTestWorld.h"

#include "api/CBackupApi.h"
#include "api/CWebSessions.h"
#include "core/CBackup.h"
#include "core/CTask.h"
#include "cryptography/CSuperPinCrypter.h"
#include "db/CDBLog.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace apitest;

namespace {

class BackupApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Tmp.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::DataPath, m_Dir.filePath(QStringLiteral("data")) + '/');
        settings->setSetting(CSetting::BackupPath, backupFolder());
        // The folders of this test's data path, whatever ran before.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        m_ImportFolder = CArchiveManager::instance()->getLocalImportDataFolder(true).absolutePathAndName(false, false);
        for (const QString& name : QDir(m_ImportFolder).entryList(QDir::Files))
            QFile::remove(m_ImportFolder + '/' + name);
        CBackup::resetLastBackup();
        m_OldTmp = qgetenv("TMPDIR");

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12: alice administers it; 14: she only reads; 15: archived.
        const struct
        {
            quint32 space;
            quint32 rights;
            quint32 phase;
        } spaces[] = {{12, 0x7FF, 5}, {14, 0x001, 5}, {15, 0x7FF, 16}};
        for (const auto& s : spaces) {
            ASSERT_TRUE(m_World->addSpace(s.space, {{QStringLiteral("LocalUser"), 10 + s.space},
                                                   {QStringLiteral("LocalDevice"), 20 + s.space},
                                                   {QStringLiteral("Phase"), s.phase}}));
            ASSERT_TRUE(m_World->addMember(s.space, 10 + s.space, QStringLiteral("alice"), s.rights, 20 + s.space,
                                          QStringLiteral("DEVALICE%1").arg(s.space)));
        }
        m_World->reload();
    }
    void TearDown() override
    {
        if (m_OldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_OldTmp);
        CBackup::resetLastBackup();
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    QString backupFolder() const { return m_Dir.filePath(QStringLiteral("Backups")); }
    QStringList backups() const { return QDir(backupFolder()).entryList(QDir::Files | QDir::Hidden); }
    // "Cookie: SessionID=..." of a new "api" session; passwordLogin marks it
    // as opened by a password login.
    static QByteArray apiSession(bool passwordLogin)
    {
        const QString setCookie = CWebSessions::instance()->createSession(
            QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("api"),
            CWebSessions::kSessionCookie);
        const QString cookie = setCookie.left(setCookie.indexOf(QLatin1Char(';')));
        if (passwordLogin)
            CWebSessions::instance()->setSessionValue(cookie, CWebSessions::AccessProtectionSettings, true);
        return "Cookie: " + cookie.toLatin1();
    }

    QTemporaryDir m_Dir;
    QTemporaryDir m_Tmp;
    QByteArray m_OldTmp;
    CTestSettings m_Settings;
    CTestSuperPin m_Pin;
    QString m_ImportFolder;
};

} // namespace

TEST_F(BackupApiTest, aBackupGoesOnlyToAPasswordSessionAndIsNotKept)
{
    const QList<QByteArray> refusedAccess[] = {{authorization()}, {apiSession(false)}};
    for (const QList<QByteArray>& headers : refusedAccess) {
        SCOPED_TRACE(headers.first().toStdString());
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("PUT")}) {
            const Reply reply = request(method, "/backup", headers, method == "PUT" ? "junk" : QByteArray());
            EXPECT_EQ(reply.m_Status, 400);
            EXPECT_EQ(error(reply), 55);
        }
    }
    EXPECT_TRUE(backups().isEmpty());

    const QByteArray session = apiSession(true);
    const Reply download = get("/backup", {session});
    ASSERT_EQ(download.m_Status, 200) << download.m_Body.toStdString();
    EXPECT_TRUE(download.m_Complete);
    EXPECT_TRUE(download.header("content-disposition").startsWith("attachment; filename*=UTF-8''"));
    EXPECT_FALSE(download.m_Body.isEmpty());
    // The Space keys it holds are not left in the backup folder.
    EXPECT_TRUE(waitUntil([&]() { return backups().isEmpty(); })) << backups().join(' ').toStdString();

    // What came down is a backup this client takes back.
    QFile kept(m_Dir.filePath(QStringLiteral("downloaded")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(download.m_Body);
    kept.close();
    QList<QDomElement> servers, spaces, users;
    EXPECT_TRUE(CBackup().getServerSpacesUserListsFromFile(CPath(kept.fileName()), servers, spaces, users));

    // A client that leaves before the download is through leaves no backup
    // behind either.
    CBackup::resetLastBackup();
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, m_Port);
        ASSERT_TRUE(waitUntil([&]() { return client.state() == QAbstractSocket::ConnectedState; }));
        client.write("GET /backup HTTP/1.1\r\nHost: " + host() + "\r\n" + session + "\r\n\r\n");
        ASSERT_TRUE(client.flush());
        client.abort();
    }
    ASSERT_TRUE(waitUntil([]() { return !CBackup::lastBackup().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&]() { return backups().isEmpty(); })) << backups().join(' ').toStdString();

    const Reply junk = request("PUT", "/backup", {session}, "not a backup");
    EXPECT_EQ(junk.m_Status, 500);
    EXPECT_EQ(error(junk), 1);
    EXPECT_EQ(message(junk), QStringLiteral("Failed to import backup: the file cannot be decrypted, it is damaged or "
                                            "no backup of this account"));
    EXPECT_TRUE(QDir(m_ImportFolder).entryList(QDir::Files).isEmpty());

    // A backup goes back in, also while uploads are stored encrypted.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted uploads" : "plain uploads");
        if (encrypted)
            ASSERT_TRUE(m_Pin.unlock());
        const Reply backup = get("/backup", {session});
        ASSERT_EQ(backup.m_Status, 200);
        const Reply restored = request("PUT", "/backup", {session}, backup.m_Body);
        // The client's own backup: every Space known already, nothing new.
        EXPECT_EQ(restored.m_Body, "{ \"contacts\" : 0, \"notImported\" : [  ], \"result\" : true, "
                                   "\"servers\" : 0, \"spaces\" : 3 }");
        EXPECT_TRUE(QDir(m_ImportFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(BackupApiTest, anImportOfWhichNothingCameInFailsWithTheReason)
{
    // A backup of this account whose one Space names a server this client
    // does not know.
    const QByteArray plain =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document><ServerList/><SpaceList><Space>"
        "<GlobalSpaceID>space-unknown</GlobalSpaceID><SpaceName>Team</SpaceName>"
        "<GlobalServerID>srv-nowhere</GlobalServerID></Space></SpaceList><UserList/></document>";
    QByteArray sealed;
    ASSERT_TRUE(CSuperPinCrypter().encrypt(CTask::isApplicationRunning, plain, sealed));
    const Reply reply = request("PUT", "/backup", {apiSession(true)}, sealed);
    EXPECT_EQ(reply.m_Status, 500);
    EXPECT_EQ(error(reply), 1);
    EXPECT_TRUE(message(reply).startsWith(QStringLiteral("Failed to import backup: Failed to import Space \"Team\": ")))
        << message(reply).toStdString();
    EXPECT_TRUE(QDir(m_ImportFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BackupApiTest, aBackupTooLargeIsRefusedInWordsTheClientReads)
{
    const QByteArray session = apiSession(true);
    // The client sends its whole body before it reads the answer.
    const Reply reply = request("PUT", "/backup", {session}, QByteArray(CBackupApi::c_MaxBackupSize + 1, 'x'));
    EXPECT_TRUE(reply.m_Complete);
    EXPECT_EQ(reply.m_Status, 413);
    EXPECT_EQ(error(reply), 21);
    EXPECT_EQ(message(reply), QStringLiteral("The backup is larger than 64 MiB"));
    EXPECT_TRUE(QDir(m_ImportFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BackupApiTest, theCsvOfASpaceIsWrittenInATemporaryFolderThatGoes)
{
    // 16: a name its creator chose to climb out of any folder.
    ASSERT_TRUE(m_World->addSpace(16, {{QStringLiteral("LocalUser"), 26u},
                                       {QStringLiteral("LocalDevice"), 36u},
                                       {QStringLiteral("OriginalName"), QStringLiteral("../escape")}}));
    ASSERT_TRUE(m_World->addMember(16, 26, QStringLiteral("alice"), 0x7FF, 36, QStringLiteral("DEVALICE16")));
    m_World->reload();
    // The export's temporary folders come into "tmp" (from now on: the
    // test's database lives in the usual one), whose parent is private.
    const QString tmp = m_Tmp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    for (const quint32 space : {12u, 16u}) {
        SCOPED_TRACE(space);
        CDBLog joined;
        joined.setSpaceID(space);
        joined.setType(CDBLogType::LT_UserJoined);
        joined.setUserID(10 + space);
        joined.setDeviceID(20 + space);
        joined.setTimestamp(QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(joined.insert());

        const Reply reply = call("/csvexport/" + QByteArray::number(space));
        ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.toStdString();
        const QByteArray disposition = reply.header("content-disposition");
        const QString spaceName = QString::fromUtf8(QUrl::toPercentEncoding(m_World->space(space)->getSpaceName()));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^attachment; filename\\*=UTF-8''%1_[0-9]{8}_[0-9]{6}\\.csv$")
                                           .arg(QRegularExpression::escape(spaceName)))
                        .match(QString::fromLatin1(disposition))
                        .hasMatch())
            << disposition.toStdString();
        const QByteArray header = reply.m_Body.left(reply.m_Body.indexOf('\n'));
        EXPECT_TRUE(header.startsWith("\"Date\"")) << header.toStdString();
        EXPECT_EQ(header.split(',').size(), 13);
        EXPECT_TRUE(waitUntil([&]() { return QDir(tmp).isEmpty(); })) << QDir(tmp).entryList().join(' ').toStdString();
        EXPECT_EQ(QDir(m_Tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"tmp"});
    }
    EXPECT_EQ(m_World->space(16)->getSpaceName(), QStringLiteral("../escape"));

    struct Case
    {
        QByteArray path;
        const char* message;
    };
    const Case refused[] = {
        {"/csvexport/abc", "Invalid Space id"},
        {"/csvexport", "Invalid Space id"},
        {"/csvexport/99", "Invalid Space id"},
        {"/csvexport/14", "Failed to export CSV file"},
        {"/csvexport/15", "Invalid Space phase"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        const Reply answer = call(c.path);
        EXPECT_EQ(answer.m_Status, 400);
        EXPECT_EQ(error(answer), 3);
        EXPECT_EQ(message(answer), QString::fromLatin1(c.message));
    }
    EXPECT_TRUE(QDir(tmp).isEmpty());
}

TEST_F(BackupApiTest, aQrCodeDecodesToItsText)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (zbar-tools) is needed";
    const Reply reply = call("/qrcode?text=abc%20%C3%A9");
    ASSERT_EQ(reply.m_Status, 200);
    EXPECT_EQ(reply.header("content-type"), "image/bmp");
    QImage code;
    ASSERT_TRUE(code.loadFromData(reply.m_Body, "BMP"));
    // The image has no quiet zone of its own; readers need one.
    QImage framed(code.width() + 80, code.height() + 80, QImage::Format_RGB32);
    framed.fill(Qt::white);
    {
        QPainter painter(&framed);
        painter.drawImage(40, 40, code);
    }
    const QString png = m_Dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(framed.save(png));
    // Binary: the reader's guess at the character set would take these
    // bytes for Shift-JIS.
    const ProcessResult decoded =
        runProcess(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), png});
    EXPECT_EQ(decoded.m_ExitCode, 0) << decoded.m_Errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(decoded.m_Output).trimmed(), QStringLiteral("abc \u00e9"));

    // Too long for any code: an error, not an empty image.
    const Reply tooLong = call("/qrcode?text=" + QByteArray(4000, 'x'));
    EXPECT_EQ(tooLong.m_Status, 400);
    EXPECT_EQ(error(tooLong), 21);
}

TEST_F(BackupApiTest, otherMethodsAreRefusedAndThePreflightAnswered)
{
    const QByteArray session = apiSession(true);
    for (const QByteArray& path : {QByteArray("/backup"), QByteArray("/csvexport/12"), QByteArray("/qrcode?text=a")}) {
        SCOPED_TRACE(path.toStdString());
        const Reply post = request("POST", path, {session, authorization()}, "x");
        EXPECT_EQ(post.m_Status, 405);
        EXPECT_EQ(error(post), 2);
        const Reply options = request("OPTIONS", path, {});
        EXPECT_EQ(options.m_Status, 200);
        EXPECT_TRUE(options.hasHeader("access-control-allow-methods"));
        EXPECT_EQ(error(request("GET", path, {})), 50);
    }
    EXPECT_TRUE(backups().isEmpty());
}
