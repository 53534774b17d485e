// Backup files of servers, Spaces and contacts: their names, what they
// carry, their encryption (also after the super PIN changes) and the import
// of a file, which takes plain XML only when asked.
#include "core/ASpaceImporter.h"
#include "core/CBackup.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CSuperPinCrypter.h"

#include "CSpaceTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTestSuperPin.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// Records the Space elements it is given and counts each as imported.
class CRecordingSpaceImporter : public ASpaceImporter
{
public:
    bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                      std::function<bool()>, QStringList* errors) override
    {
        count = 0;
        for (const QDomElement& element : spaceElements) {
            m_GlobalIDs.append(element.firstChildElement(QStringLiteral("GlobalSpaceID")).text());
            ++count;
        }
        m_SkipDeleted = skipDeleted;
        if (!m_Refusal.isEmpty()) {
            count = 0;
            if (errors)
                errors->append(m_Refusal);
            return false;
        }
        return true;
    }
    QStringList m_GlobalIDs;
    bool m_SkipDeleted = true;
    // Set: every Space fails with this text.
    QString m_Refusal;
};

const QByteArray c_PlainBackup =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document>"
    "<ServerList><Server><RepositoryName>Depot</RepositoryName><globalDepotID>srv-g1</globalDepotID>"
    "<HostUrl>klp://host.example:443/base</HostUrl><OwnerName>bob::x</OwnerName>"
    "<RepositoryCreated>11.12.2026 19:20:44</RepositoryCreated></Server></ServerList>"
    "<SpaceList><Space><GlobalSpaceID>space-77</GlobalSpaceID></Space></SpaceList>"
    "<UserList><User><UserName>carol</UserName><RegServerName>reg1</RegServerName>"
    "<UserEmail>carol@example.org</UserEmail><AddressFlags>1</AddressFlags></User></UserList>"
    "</document>";

mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
}

class CBackupTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Folder.isValid());
        setSetting(CSetting::BackupPath, folder());
        CBackup::resetLastBackup();
        m_Importer = std::make_shared<CRecordingSpaceImporter>();
        CSpaceImporterService::install(m_Importer);
    }
    void TearDown() override
    {
        CSpaceImporterService::install(nullptr);
        CBackup::resetLastBackup();
        CSpaceTest::TearDown();
    }

    QString folder() const { return m_Folder.filePath(QStringLiteral("Backups")); }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString writePlain(const QString& name, const QByteArray& content = c_PlainBackup) const
    {
        QDir().mkpath(folder());
        const QString path = QDir(folder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QStringList texts(const QList<QDomElement>& elements, const QString& child)
    {
        QStringList out;
        for (const QDomElement& element : elements)
            out.append(element.firstChildElement(child).text());
        return out;
    }

    CTestSuperPin m_Pin;
    QTemporaryDir m_Folder;
    std::shared_ptr<CRecordingSpaceImporter> m_Importer;
};

TEST_F(CBackupTest, aBackupIsNamedAfterTheAccountAndStoredEncrypted)
{
    m_World->account()->m_UserName = QStringLiteral("Sample");
    CPath written;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(false, CParcelList(), &written));
    ASSERT_EQ(files().size(), 1);
    const QString name = files().first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Sample_[0-9]{2}-[0-9]{2}-[0-9]{2}\\+[0-9]{2}-[0-9]{2}-[0-9]{2}"
                                                  "\\.klbk$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(written, CBackup::lastBackup());
    EXPECT_EQ(written.name(), name);
    EXPECT_FALSE(bytes(QDir(folder()).filePath(name)).startsWith("<?xml version="));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // An empty client gives the three lists, empty.
    QList<QDomElement> servers, spaces, users;
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(written, servers, spaces, users));
    EXPECT_TRUE(servers.isEmpty() && spaces.isEmpty() && users.isEmpty());
}

TEST_F(CBackupTest, theNameOfTheFileIsOneSafeComponent)
{
    const QString longName(300, QChar(0xE9));
    const struct {
        QString display;
        QString expected;
    } cases[] = {
        {QStringLiteral("Sample"), QStringLiteral("Sample")},
        {QStringLiteral("../../etc/x"), QStringLiteral("_.._etc_x")},
        {QStringLiteral("a\\b/c"), QStringLiteral("a_b_c")},
        {QStringLiteral(" .hidden"), QStringLiteral("hidden")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QString::fromLatin1("nul\0x", 5), QStringLiteral("nul_x")},
        {QStringLiteral(".."), QStringLiteral("alice")},
        {QString(), QStringLiteral("alice")},
        {longName, QString(116, QChar(0xE9))},
    };
    for (const auto& c : cases) {
        const QString safe = CBackup::safeFileNameComponent(c.display, QStringLiteral("alice"));
        EXPECT_EQ(safe, c.expected) << c.display.toStdString();
        EXPECT_LE(safe.toUtf8().size() + 23, 255);
    }

    // A name that would climb out of the folder stays inside it.
    m_World->account()->m_UserName = QStringLiteral("../escape");
    CPath written;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(false, CParcelList(), &written));
    EXPECT_EQ(written.parent(), CPath(folder()));
    EXPECT_TRUE(written.name().startsWith(QStringLiteral("_escape_")));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(CBackupTest, spacesAreWrittenOncePerGlobalIDAndOnlyInLivePhases)
{
    load(1);
    // A deleted Space may not even be held by the manager; either way it
    // stays out.
    ASSERT_TRUE(m_World->addSpace(2, {{QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_DELETED)}}));
    load(3, {{QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_PIT_RECOVERED)}});
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_SERVER_GONE)}}));
    // A second row of the same global ID.
    ASSERT_TRUE(m_World->addSpace(5, {{QStringLiteral("GlobalID"), QByteArray("space-1")}}));
    load(6, {{QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_ARCHIVED)}});
    m_World->reload();
    const CParcelList parcels = {
        CParcel(QStringLiteral("space-key"), QStringLiteral("space-1"), 1,
                "<Space><GlobalSpaceID>space-1</GlobalSpaceID><SpaceName>dup</SpaceName></Space>"),
        CParcel(QStringLiteral("Space-Key"), QStringLiteral("space-8"), 1,
                "<Space><GlobalSpaceID>space-8</GlobalSpaceID></Space>"),
        CParcel(QStringLiteral("space-key"), QStringLiteral("space-9"), 1,
                "<Space><GlobalSpaceID>space-9</GlobalSpaceID></Space>"),
    };
    CPath written;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(false, parcels, &written));
    QList<QDomElement> servers, spaces, users;
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(written, servers, spaces, users));
    EXPECT_EQ(texts(spaces, QStringLiteral("GlobalSpaceID")),
              QStringList({QStringLiteral("space-1"), QStringLiteral("space-3"), QStringLiteral("space-6"),
                           QStringLiteral("space-9")}));
    ASSERT_FALSE(spaces.isEmpty());
    // The sixteen children of a Space, in their order.
    QStringList children;
    for (QDomElement child = spaces.first().firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children.append(child.tagName());
    EXPECT_EQ(children.join(QLatin1Char(',')),
              QStringLiteral("GlobalSpaceID,SpaceName,OriginalName,SpaceURL,SpaceKey,SpaceRights,VersionCount,"
                             "OwnerRegUserName,GlobalServerID,LogPageSize,CreationTime,CreatorUserName,"
                             "CreatorUserDisplayName,CreatorRegServer,SpaceServerFlags,SpacePath"));
    EXPECT_EQ(spaces.first().firstChildElement(QStringLiteral("SpaceKey")).text(),
              QStringLiteral("c3BhY2Uta2V5LW9mLXRoZS10ZXN0cy0zMi1ieXRlcyE="));
    EXPECT_EQ(spaces.first().firstChildElement(QStringLiteral("CreationTime")).text(),
              QStringLiteral("1000000000000"));

    EXPECT_EQ(CBackup().getSpacesFromParcels(parcels).size(), 2);
    CLogCapture log;
    EXPECT_TRUE(CBackup().getSpacesFromParcels(CParcelList()).isEmpty());
    EXPECT_TRUE(CBackup()
                    .getSpacesFromParcels({CParcel(QStringLiteral("space-key"), QStringLiteral("x"), 1, "<a>")})
                    .isEmpty());
    EXPECT_FALSE(log.containing(QStringLiteral("Unable to parse parcel contents")).isEmpty());
}

TEST_F(CBackupTest, serversGoThroughTheBackupAndComeBackOnce)
{
    ASSERT_TRUE(m_World->addServer(7, QStringLiteral("Depot"), "srv-g7", QStringLiteral("klp://host.example:443/base")));
    ASSERT_TRUE(m_World->addServer(8, QStringLiteral("RegDepot"), "srv-g8", QStringLiteral("klp://reg.example:443/b")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerFlags = 32 + 16 + 2 WHERE ID = 8")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerFlags = 16 + 2 WHERE ID = 7")));
    m_World->reload();
    CPath written;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(false, CParcelList(), &written));
    QList<QDomElement> servers, spaces, users;
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(written, servers, spaces, users));
    ASSERT_EQ(servers.size(), 1); // the registration server's depot stays out
    QStringList children;
    for (QDomElement child = servers.first().firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children.append(child.tagName());
    EXPECT_EQ(children.join(QLatin1Char(',')),
              QStringLiteral("RepositoryName,globalDepotID,HostUrl,OwnerName,RepositoryCreated,RepositoryID,ServerFlags"));
    // Only the server's own flags travel.
    EXPECT_EQ(servers.first().firstChildElement(QStringLiteral("ServerFlags")).text(), QStringLiteral("16"));

    // Importing what is there already creates nothing.
    int count = -1;
    EXPECT_TRUE(CBackup().importServers(servers, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server WHERE ServerGlobalID = ?"),
                                  {QByteArray("srv-g7")})
                  .toInt(),
              1);

    // An element without address is refused, with its message.
    QDomDocument document;
    document.setContent(QByteArray("<Server><RepositoryName>x</RepositoryName></Server>"));
    QStringList errors;
    CLogCapture log;
    EXPECT_FALSE(CBackup().importServers({document.documentElement()}, count, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Failed to import server: ")));
}

TEST_F(CBackupTest, plainFilesAreReadOnlyWhenTheCallerAllowsThem)
{
    const QString path = writePlain(QStringLiteral("alice_26-12-11+19-20-44.klbk"));
    QList<QDomElement> servers, spaces, users;
    QString error;
    CLogCapture log;
    EXPECT_FALSE(CBackup().getServerSpacesUserListsFromFile(CPath(path), servers, spaces, users, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to decrypt file: %1").arg(CPath(path).absolutePathAndName()));
    EXPECT_TRUE(servers.isEmpty() && spaces.isEmpty() && users.isEmpty());
    int count = -1;
    EXPECT_FALSE(CBackup().importSpacesAndServers(CPath(path), false, count));
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(m_Importer->m_GlobalIDs.isEmpty());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server")).toInt(), 0);

    // A file the user chose and confirmed.
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(CPath(path), servers, spaces, users, &error, true));
    EXPECT_EQ(servers.size(), 1);
    EXPECT_EQ(texts(spaces, QStringLiteral("GlobalSpaceID")), QStringList({QStringLiteral("space-77")}));
    EXPECT_EQ(texts(users, QStringLiteral("UserName")), QStringList({QStringLiteral("carol")}));
}

TEST_F(CBackupTest, oneFileImportedTwiceCreatesNothingNewTheSecondTime)
{
    const QString path = writePlain(QStringLiteral("chosen.xml"));
    int count = 0;
    ASSERT_TRUE(CBackup().importSpacesAndServers(CPath(path), false, count, true));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_Importer->m_GlobalIDs, QStringList({QStringLiteral("space-77")}));
    EXPECT_FALSE(m_Importer->m_SkipDeleted);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerName FROM tbl_server WHERE ServerGlobalID = ?"),
                                  {QByteArray("srv-g1")})
                  .toString(),
              QStringLiteral("Depot"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ServerOwnerName FROM tbl_server")).toString(),
              QStringLiteral("bob"));
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("updateAddressBook carol 3"))); // invisible stays invisible

    QList<QDomElement> servers, spaces, users;
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(CPath(path), servers, spaces, users, nullptr, true));
    int created = -1;
    EXPECT_TRUE(CBackup().importServers(servers, created));
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(CBackup().importUsers(users, created));
    EXPECT_EQ(created, 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_server")).toInt(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_addressbook WHERE UserRegName = 'carol'"))
                  .toInt(),
              1);
}

TEST_F(CBackupTest, anImportSaysWhatItTookInAndWhatFailed)
{
    // The backup's server srv-g1 is known here already.
    ASSERT_TRUE(m_World->addServer(4, QStringLiteral("Depot"), "srv-g1", QStringLiteral("klp://host.example:443/base")));
    m_World->reload();
    const QString refusal = QStringLiteral("Failed to import Space \"Team\": no key");
    QByteArray withoutContact = c_PlainBackup;
    const int users = withoutContact.indexOf("<UserList>");
    withoutContact.replace(users, withoutContact.indexOf("</UserList>") + 11 - users, "<UserList/>");
    const struct {
        const char* name;
        QByteArray content;
        QString spaceRefusal;
        int spaces;
        int users;
        QStringList errors;
        bool failed;
    } cases[] = {
        {"known server, Space and new contact taken", c_PlainBackup, QString(), 1, 1, {}, false},
        {"Space refused, a contact still taken", c_PlainBackup, refusal, 0, 1, {refusal}, false},
        {"Space refused, nothing else new", withoutContact, refusal, 0, 0, {refusal}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_addressbook WHERE UserRegName = 'carol'")));
        m_Importer->m_Refusal = c.spaceRefusal;
        const QString path = writePlain(QStringLiteral("chosen.xml"), c.content);
        int count = -1;
        CBackupImport report;
        CLogCapture log;
        ASSERT_TRUE(CBackup().importSpacesAndServers(CPath(path), false, count, true, &report));
        EXPECT_EQ(report.servers, 0);
        EXPECT_EQ(report.spaces, c.spaces);
        EXPECT_EQ(count, c.spaces);
        EXPECT_EQ(report.users, c.users);
        EXPECT_EQ(report.errors, c.errors);
        EXPECT_EQ(report.failed(), c.failed);
        // The known server is neither renumbered nor doubled.
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM tbl_server")).toString(),
                  QStringLiteral("4"));
    }

    // A file that cannot be read says so.
    const QString junk = writePlain(QStringLiteral("junk.klbk"), "junk");
    CBackupImport report;
    int count = 0;
    CLogCapture log;
    EXPECT_FALSE(CBackup().importSpacesAndServers(CPath(junk), false, count, false, &report));
    EXPECT_EQ(report.errors, QStringList({QStringLiteral("Failed to decrypt file: %1").arg(CPath(junk).absolutePathAndName())}));
    EXPECT_TRUE(report.failed());
}

TEST_F(CBackupTest, withoutTheSpaceImporterAnImportOfSpacesFails)
{
    CSpaceImporterService::install(std::make_shared<CNoSpaceImporter>());
    QDomDocument document;
    document.setContent(QByteArray("<Space><GlobalSpaceID>space-5</GlobalSpaceID></Space>"));
    int count = -1;
    QStringList errors;
    CLogCapture log;
    EXPECT_FALSE(CBackup().importSpaces({document.documentElement()}, false, count, [] { return true; }, &errors));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(log.containing(QStringLiteral("Spaces cannot be imported from a backup:")).isEmpty());
}

TEST_F(CBackupTest, theSuperPinRenamesAndReencryptsBackupFiles)
{
    auto server = m_Pin.useFakeServer();
    CPath first;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(true, CParcelList(), &first));
    EXPECT_EQ(first.suffix(), QStringLiteral("klbk"));
    const QString notes = writePlain(QStringLiteral("notes.txt"), "my notes");
    const QString older = QDir(folder()).filePath(QStringLiteral("alice_20-01-01+00-00-00.klbk"));
    ASSERT_TRUE(QFile::copy(first.absolutePathAndName(), older));
    const QByteArray olderBefore = bytes(older);

    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(CSuperPIN::instance()->createAndUploadSuperPin(CKeyAES::fromString(QStringLiteral("pw")), reason));
    ASSERT_TRUE(m_Pin.unlock(QStringLiteral("pw")));
    ASSERT_TRUE(CSuperPinCrypter().useSuperPin());

    // The address book's rewrite of the last file: renamed, then overwritten.
    CPath second;
    ASSERT_TRUE(CBackup().backupSpacesAndServers(true, CParcelList(), &second));
    EXPECT_EQ(second.suffix(), QStringLiteral("eklbk"));
    EXPECT_EQ(second.baseName(), first.baseName());
    EXPECT_FALSE(QFile::exists(first.absolutePathAndName()));
    QList<QDomElement> servers, spaces, users;
    EXPECT_TRUE(CBackup().getServerSpacesUserListsFromFile(second, servers, spaces, users));

    // Every other backup file follows; other files stay as they are.
    CBackup().recryptBackupFiles();
    EXPECT_EQ(bytes(notes), QByteArray("my notes"));
    EXPECT_FALSE(QFile::exists(older));
    const QString renamed = QDir(folder()).filePath(QStringLiteral("alice_20-01-01+00-00-00.eklbk"));
    ASSERT_TRUE(QFile::exists(renamed));
    EXPECT_NE(bytes(renamed), olderBefore);
    EXPECT_TRUE(CBackup().getServerSpacesUserListsFromFile(CPath(renamed), servers, spaces, users));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(CBackupTest, backupsAndTheirFolderAreTheUsersAlone)
{
    // A umask that keeps nothing back: the modes come from the program.
    const mode_t oldMask = ::umask(0);
    CPath written;
    const bool made = CBackup().backupSpacesAndServers(false, CParcelList(), &written);
    ::umask(oldMask);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    EXPECT_EQ(modeOf(written.absolutePathAndName()), mode_t(0600));

    // Rewritten under the super PIN, renamed, still private.
    auto server = m_Pin.useFakeServer();
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(CSuperPIN::instance()->createAndUploadSuperPin(CKeyAES::fromString(QStringLiteral("pw")), reason));
    ASSERT_TRUE(m_Pin.unlock(QStringLiteral("pw")));
    ::chmod(QFile::encodeName(written.absolutePathAndName()).constData(), 0644);
    CBackup().recryptBackupFiles();
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(modeOf(QDir(folder()).filePath(files().first())), mode_t(0600));
}

TEST_F(CBackupTest, backupsLeftOpenByAnEarlierReleaseAreMadePrivate)
{
    // What an earlier release left: folder 0755, its files 0644.
    const QString open = writePlain(QStringLiteral("alice_20-01-01+00-00-00.klbk"));
    const QString sealed = writePlain(QStringLiteral("alice_20-01-02+00-00-00.eklbk"));
    const QString notes = writePlain(QStringLiteral("notes.txt"), "my notes");
    const struct {
        QString path;
        mode_t before;
        mode_t after;
    } cases[] = {
        {folder(), 0755, 0700}, {open, 0644, 0600}, {sealed, 0664, 0600}, {notes, 0644, 0644}};
    for (const auto& c : cases)
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.before), 0);
    const QByteArray content = bytes(open);

    CBackup::makeBackupsPrivate();
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.path), c.after) << c.path.toStdString();
    // Only the modes change: the file still imports.
    EXPECT_EQ(bytes(open), content);

    // A backup folder that is not there is not made.
    const QString missing = m_Folder.filePath(QStringLiteral("None"));
    setSetting(CSetting::BackupPath, missing);
    CBackup::makeBackupsPrivate();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
