// Whether a folder may hold a Space or the data: names, lengths, other
// Spaces, the program's own folders and the volume, on real folders.
#include "core/CPathValidator.h"

#include "CSpaceTestSupport.h"

#include "core/CAppDataManager.h"
#include "fs/CFSVolumeTestProvider.h"
#include "support/CTestSettings.h"
#include "support/CTestSmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CPathValidatorTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Base.isValid());
    }

    // A folder below the test's base folder (made when asked).
    CPath at(const QString& relative, bool make = false) const
    {
        if (make)
            QDir().mkpath(m_Base.filePath(relative));
        return CPath(m_Base.filePath(relative));
    }
    static bool touch(const CPath& file)
    {
        QFile f(file.absolutePathAndName());
        return f.open(QIODevice::WriteOnly);
    }
    // A Space with its folder under the base folder.
    void space(quint32 id, const QString& folder, CSpace::Phase phase = CSpace::P_ACTIVE, bool transfer = true)
    {
        load(id, {{QStringLiteral("SpaceRoot"), at(folder, true).absolutePathAndName()},
                  {QStringLiteral("Phase"), static_cast<unsigned int>(phase)},
                  {QStringLiteral("TransferEnabled"), transfer ? 1 : 0}});
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Base;
};

struct Outcome
{
    bool passed;
    int code;
    QString message;
};

Outcome createNewSpace(const CPath& path)
{
    CPathValidator validator(path, false);
    const bool passed = validator.checkCreateNewSpace();
    return {passed, validator.getErrorCode(), validator.getLastError().message};
}

} // namespace

TEST_F(CPathValidatorTest, namesAndFoldersOnDiskAreCheckedAsTheTableSays)
{
    const QString e = QString::fromUtf8("\xC3\xA9");  // two bytes in UTF-8
    ASSERT_TRUE(touch(at(QStringLiteral("hidden"), true).append(CPath(".secret"))));
    ASSERT_TRUE(touch(at(QStringLiteral("aFile"))));
    at(QStringLiteral("empty"), true);

    struct Case
    {
        const char* what;
        CPath path;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"180 characters", at(QString(180, QLatin1Char('n'))), 0, QString()},
        {"181 characters", at(QString(181, QLatin1Char('n'))), 3, QStringLiteral("Space name too long.")},
        {"128 characters of 256 bytes", at(e.repeated(128)), 3, QStringLiteral("Space name too long.")},
        {"127 characters of 254 bytes", at(e.repeated(127)), 0, QString()},
        {"a device name", at(QStringLiteral("CON")), 2, QStringLiteral("Invalid Space name.")},
        {"a trailing dot", at(QStringLiteral("Space.")), 2, QStringLiteral("Invalid Space name.")},
        {"an existing empty folder", at(QStringLiteral("empty")), 0, QString()},
        {"a folder with a hidden file", at(QStringLiteral("hidden")), 14, QStringLiteral("The Space folder already exists.")},
        {"a file", at(QStringLiteral("aFile")), 15, QStringLiteral("The Space path references an existing file.")},
        {"a new folder two levels down", at(QStringLiteral("x/y/New")), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = createNewSpace(c.path);
        EXPECT_EQ(outcome.passed, c.code == 0);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST_F(CPathValidatorTest, theWriteProbesLeaveNothingInOrBesideTheFolder)
{
    const CPath folder = at(QStringLiteral("Probe"), true);
    CPathValidator validator(folder, false);
    ASSERT_TRUE(validator.checkCreateNewSpace()) << validator.getErrorMsg().toStdString();
    EXPECT_TRUE(QDir(folder.absolutePathAndName()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(QDir(m_Base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Probe")});
}

TEST_F(CPathValidatorTest, pathLengthCountsTheLongestNameAFolderMustHold)
{
    // "/" plus components of at most 200 bytes, to an exact total.
    auto pathOf = [](int bytes) {
        QString text;
        while (text.size() < bytes) {
            const int left = bytes - text.size() - 1;
            text += QLatin1Char('/') + QString(qMin(left, 200), QLatin1Char('p'));
        }
        return CPath(text);
    };
    ASSERT_EQ(pathOf(4055).absolutePathAndName().toLocal8Bit().size(), 4055);
    CPathValidator fits(pathOf(4055), false);
    EXPECT_TRUE(fits.checkPathLength());
    CPathValidator tooLong(pathOf(4056), false);
    EXPECT_FALSE(tooLong.checkPathLength());
    EXPECT_EQ(tooLong.getErrorCode(), 5);
    EXPECT_EQ(tooLong.getLastError().message, QStringLiteral("The Space path is too long."));
}

TEST_F(CPathValidatorTest, otherSpacesClaimTheirNamesAndFolders)
{
    space(3, QStringLiteral("Spaces/Team"));
    space(4, QStringLiteral("Spaces/Old"), CSpace::P_ARCHIVED);
    space(5, QStringLiteral("Paused"), CSpace::P_ACTIVE, false);
    space(6, QStringLiteral("Gone"), CSpace::P_DELETED);

    struct Case
    {
        const char* what;
        QString path;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"the name of an active Space", QStringLiteral("elsewhere/TEAM"), 4,
         QStringLiteral("An active Space with this name already exists.")},
        {"the name of an archived Space", QStringLiteral("elsewhere/old"), 4,
         QStringLiteral("An inactive Space with this name already exists.")},
        {"the name of a Space without transfer", QStringLiteral("elsewhere/Paused"), 4,
         QStringLiteral("An inactive Space with this name already exists.")},
        {"the name of a deleted Space", QStringLiteral("elsewhere/Gone"), 0, QString()},
        {"inside a Space folder", QStringLiteral("Spaces/Team/Sub"), 7,
         QStringLiteral("The Space folder is located in an existing Space \"Team\".")},
        {"around a Space folder", QStringLiteral("Spaces"), 7,
         QStringLiteral("The Space folder contains an existing Space \"Team\".")},
        {"beside the Space folders", QStringLiteral("Spaces/New"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPathValidator validator(at(c.path), false);
        EXPECT_EQ(validator.checkCreateNewSpace(), c.code == 0);
        EXPECT_EQ(validator.getErrorCode(), c.code);
        EXPECT_EQ(validator.getLastError().message, c.message);
    }

    // The same folder in another case: equal with CTO_Equal, else inside.
    const CPath upper = at(QStringLiteral("SPACES/TEAM"));
    CPathValidator equal(upper, false);
    EXPECT_FALSE(equal.checkPathAndNameForSpaces(0, CPathValidator::CTO_Equal | CPathValidator::CTO_Inside));
    EXPECT_EQ(equal.getLastError().message, QStringLiteral("A Space with this path already exists."));
    CPathValidator inside(upper, false);
    EXPECT_FALSE(inside.checkPathAndNameForSpaces(0, CPathValidator::CTO_Inside));
    EXPECT_EQ(inside.getErrorCode(), 7);

    // A Space's own folder is fine for relinking and restoring that Space.
    EXPECT_TRUE(CPathValidator(at(QStringLiteral("Spaces/Team")), false).checkRelinkSpace(3));
    EXPECT_TRUE(CPathValidator(at(QStringLiteral("Spaces/Team")), false).checkRestoreSpace(3));
    CPathValidator other(at(QStringLiteral("Spaces/Team")), false);
    EXPECT_FALSE(other.checkRelinkSpace(5));
    EXPECT_EQ(other.getErrorCode(), 6);
}

// Paths through symbolic links are compared as the file system leads them:
// a Space made, joined or relinked through a link into or around another
// Space's folder is refused with the words a plain path gets, and a link
// never becomes a Space folder itself. Plain paths fare as before.
TEST_F(CPathValidatorTest, pathsThroughLinksAreComparedWhereTheyLead)
{
    space(3, QStringLiteral("Spaces/Team"));
    at(QStringLiteral("outside/empty"), true);
    const auto link = [this](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(at(target).absolutePathAndName(), at(name).absolutePathAndName()));
    };
    link(QStringLiteral("Spaces/Team"), QStringLiteral("toTeam"));
    link(QStringLiteral("Spaces"), QStringLiteral("toSpaces"));
    link(QStringLiteral("."), QStringLiteral("toBase"));
    link(QStringLiteral("outside"), QStringLiteral("Spaces/Team/inner"));
    link(QStringLiteral("outside/empty"), QStringLiteral("toEmpty"));

    const QString inTeam = QStringLiteral("The Space folder is located in an existing Space \"Team\".");
    const QString aroundTeam = QStringLiteral("The Space folder contains an existing Space \"Team\".");
    const QString samePath = QStringLiteral("A Space with this path already exists.");
    enum Entry { Create, Join, Relink };
    struct Case
    {
        const char* what;
        Entry entry;
        QString path;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"created in a link to a Space folder", Create, QStringLiteral("toTeam/ViaLink"), 7, inTeam},
        {"joined in a link to a Space folder", Join, QStringLiteral("toTeam/ViaLink"), 7, inTeam},
        {"relinked into a link to another Space's folder", Relink, QStringLiteral("toTeam/Sub"), 7, inTeam},
        {"a link to a Space folder as the folder", Create, QStringLiteral("toTeam"), 6, samePath},
        {"a Space folder through a link to its parent", Join, QStringLiteral("toSpaces/Team"), 6, samePath},
        {"around a Space folder through a link", Create, QStringLiteral("toBase/Spaces"), 7, aroundTeam},
        {"beside a Space folder through a link", Create, QStringLiteral("toSpaces/New"), 0, QString()},
        {"below a link inside a Space folder", Create, QStringLiteral("Spaces/Team/inner/New"), 7, inTeam},
        {"where a link inside a Space folder leads", Create, QStringLiteral("outside/New"), 0, QString()},
        {"a link to an empty folder as the folder", Create, QStringLiteral("toEmpty"), 15,
         QStringLiteral("The Space path references an existing file.")},
        {"a link to an empty folder for a relink", Relink, QStringLiteral("toEmpty"), 15,
         QStringLiteral("The path is not a directory.")},
        {"plain: beside", Create, QStringLiteral("Spaces/Plain"), 0, QString()},
        {"plain: inside", Join, QStringLiteral("Spaces/Team/Sub"), 7, inTeam},
        {"plain: the Space folder itself", Relink, QStringLiteral("Spaces/Team"), 6, samePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPathValidator validator(at(c.path), false);
        bool passed = false;
        switch (c.entry) {
        case Create: passed = validator.checkCreateNewSpace(); break;
        case Join: passed = validator.checkAcceptInvitation(); break;
        case Relink:
            if (c.code != 7)
                at(c.path, true);
            passed = validator.checkRelinkSpace(5);
            break;
        }
        EXPECT_EQ(passed, c.code == 0);
        EXPECT_EQ(validator.getErrorCode(), c.code);
        EXPECT_EQ(validator.getLastError().message, c.message);
    }
    // A Space's own folder reached through a link is no folder to relink
    // that Space to: the Space would follow the link.
    CPathValidator own(at(QStringLiteral("toTeam")), false);
    EXPECT_FALSE(own.checkRelinkSpace(3));
    EXPECT_EQ(own.getLastError().message, QStringLiteral("The path is not a directory."));
}

// A bind mount shows a folder at a second path with the same device and
// inode, and no link to resolve: a Space made, joined or relinked in or
// around a bind mount of another Space's folder is refused as the link case
// is, found by the folders themselves. Needs root; skipped where the test
// cannot mount.
TEST_F(CPathValidatorTest, pathsThroughABindMountAreComparedByTheirFolders)
{
    space(3, QStringLiteral("Spaces/Shared"));
    at(QStringLiteral("Spaces/Shared/Inner"), true);
    CTestBindMount bind(at(QStringLiteral("Spaces/Shared")).absolutePathAndName(),
                        at(QStringLiteral("mnt/bind"), true).absolutePathAndName());
    if (!bind.isMounted())
        GTEST_SKIP() << bind.why().toStdString();
    // The Space's folder is mounted inside a folder that gets mounted onto
    // a second path too: that second path holds the Space.
    CTestBindMount around(at(QStringLiteral("Spaces")).absolutePathAndName(),
                          at(QStringLiteral("mnt/around"), true).absolutePathAndName());
    if (!around.isMounted())
        GTEST_SKIP() << around.why().toStdString();

    const QString inShared = QStringLiteral("The Space folder is located in an existing Space \"Shared\".");
    const QString aroundShared = QStringLiteral("The Space folder contains an existing Space \"Shared\".");
    const QString samePath = QStringLiteral("A Space with this path already exists.");
    enum Entry { Create, Join, Relink };
    struct Case
    {
        const char* what;
        Entry entry;
        QString path;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"created in a bind mount of a Space folder", Create, QStringLiteral("mnt/bind/ViaBind"), 7, inShared},
        {"joined in a bind mount of a Space folder", Join, QStringLiteral("mnt/bind/ViaBind"), 7, inShared},
        {"relinked into a folder of a bind mount", Relink, QStringLiteral("mnt/bind/Inner"), 7, inShared},
        {"the bind mount itself as the folder", Relink, QStringLiteral("mnt/bind"), 6, samePath},
        {"around a Space folder through a bind mount", Create, QStringLiteral("mnt/around"), 7, aroundShared},
        {"beside a Space folder through a bind mount", Create, QStringLiteral("mnt/around/New"), 0, QString()},
        {"beside the bind mount", Create, QStringLiteral("mnt/New"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPathValidator validator(at(c.path), false);
        bool passed = false;
        switch (c.entry) {
        case Create: passed = validator.checkCreateNewSpace(); break;
        case Join: passed = validator.checkAcceptInvitation(); break;
        case Relink: passed = validator.checkRelinkSpace(5); break;
        }
        EXPECT_EQ(passed, c.code == 0);
        EXPECT_EQ(validator.getErrorCode(), c.code);
        EXPECT_EQ(validator.getLastError().message, c.message);
    }
}

TEST_F(CPathValidatorTest, theProgramsOwnFoldersAreReserved)
{
    CSettings* settings = CSettings::instance();
    setSetting(CSetting::DataPath, at(QStringLiteral("data"), true).absolutePathAndName(true));
    setSetting(CSetting::BackupPath, at(QStringLiteral("backups"), true).absolutePathAndName(true));
    setSetting(CSetting::SpacesPath, at(QStringLiteral("Spaces"), true).absolutePathAndName(true));
    ASSERT_EQ(settings->getSettingAsCPath(CSetting::DataPath), at(QStringLiteral("data")));

    struct Case
    {
        const char* what;
        QString path;
        QString message;
    };
    const Case cases[] = {
        {"the data folder", QStringLiteral("data"), QStringLiteral("The folder is currently reserved as the Keldarine Data path.")},
        {"inside the data folder", QStringLiteral("data/Sub"),
         QStringLiteral("The folder is currently reserved as the Keldarine Data path.")},
        {"the backup folder", QStringLiteral("backups"),
         QStringLiteral("The folder is currently reserved as your server and Space access backup path.")},
        {"the Spaces folder", QStringLiteral("Spaces"),
         QStringLiteral("The folder is currently reserved as the standard path for your Spaces.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPathValidator validator(at(c.path), false);
        EXPECT_FALSE(validator.checkSomeKLInternalPathes(CPathValidator::CTO_Contains | CPathValidator::CTO_Inside |
                                                             CPathValidator::CTO_Equal,
                                                         {}));
        EXPECT_EQ(validator.getErrorCode(), 8);
        EXPECT_EQ(validator.getLastError().message, c.message);
    }
    // A folder of the Spaces folder is where Spaces go.
    EXPECT_TRUE(CPathValidator(at(QStringLiteral("Spaces/New")), false).checkCreateNewSpace());
    // The setting being changed takes no part.
    CPathValidator excluded(at(QStringLiteral("data/Sub")), false);
    EXPECT_TRUE(excluded.checkSomeKLInternalPathes(CPathValidator::CTO_Inside, {CSetting::DataPath}));
}

TEST_F(CPathValidatorTest, theVolumeDecidesLast)
{
    // tmpfs is a volume the program does not know.
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir()) {
        QTemporaryDir shm(QStringLiteral("/dev/shm/kl-validator-XXXXXX"));
        ASSERT_TRUE(shm.isValid());
        CPathValidator validator(CPath(shm.filePath(QStringLiteral("Space"))), false);
        EXPECT_FALSE(validator.checkCreateNewSpace());
        EXPECT_EQ(validator.getErrorCode(), 10);
        EXPECT_EQ(validator.getLastError().message, QStringLiteral("The volume is unknown."));
    }

    // Mounts a test machine cannot make, from the test provider: the base
    // folder's "mnt" becomes a volume of its own.
    const CPath mount = at(QStringLiteral("mnt"), true);
    ASSERT_TRUE(m_Settings.home().writeFile(QStringLiteral("mtab"), QByteArray()));
    CFSVolumeTestProvider provider;
    provider.nodes = {{mount.toEncodedPathAndName(), {4242, 2}}};
    provider.mountTables = {m_Settings.home().filePath(QStringLiteral("mtab")).toLocal8Bit()};
    auto mountAs = [&](const QByteArray& type, long magic) {
        provider.overrideMagic = true;
        provider.magic = magic;
        return m_Settings.home().writeFile(QStringLiteral("mtab"),
                                           "server:/x " + mount.toEncodedPathAndName() + " " + type + " rw 0 0\n");
    };
    const CPath candidate = at(QStringLiteral("mnt/Space"));
    struct Case
    {
        const char* what;
        QByteArray type;
        long magic;
        bool networkVolumes;
        int code;
        QString message;
    };
    const Case cases[] = {
        {"WebDAV with network volumes on", "davfs", 0x6969, true, 10, QStringLiteral("The volume type is not supported.")},
        {"NFS with network volumes off", "nfs", 0x6969, false, 10, QStringLiteral("The network volume is not supported.")},
        {"NFS with network volumes on", "nfs", 0x6969, true, 0, QString()},
        {"ext4", "ext4", 0xEF53, true, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mountAs(c.type, c.magic));
        setSetting(CSetting::EnableNetworkVolumes, c.networkVolumes ? QStringLiteral("true") : QStringLiteral("false"));
        CPathValidator validator(candidate, false);
        EXPECT_EQ(validator.checkCreateNewSpace(), c.code == 0);
        EXPECT_EQ(validator.getErrorCode(), c.code);
        EXPECT_EQ(validator.getLastError().message, c.message);
    }

    provider.flags = ST_RDONLY;
    provider.overrideSizes = true;
    provider.blocks = 1000;
    provider.available = 500;
    provider.fragmentSize = 4096;
    CPathValidator readOnly(candidate, false);
    EXPECT_FALSE(readOnly.checkValidFileSystem());
    EXPECT_EQ(readOnly.getLastError().message, QStringLiteral("The volume is not writable."));
}

TEST_F(CPathValidatorTest, theMessageNamesThePathInFront)
{
    const CPath path = at(QStringLiteral("CON"));
    CPathValidator validator(path, false);
    EXPECT_EQ(validator.getErrorMsg(), QString());
    EXPECT_FALSE(validator.checkCreateNewSpace());
    EXPECT_EQ(validator.getErrorMsg(),
              QStringLiteral("'%1':\nInvalid Space name.").arg(QDir::toNativeSeparators(m_Base.filePath("CON"))));
    // A failure stays, whatever passes later.
    EXPECT_TRUE(validator.checkPathLength());
    EXPECT_EQ(validator.getErrorCode(), 2);

    CPathValidator unnamed(CPath(m_Base.path()), QString(), false);
    EXPECT_TRUE(unnamed.checkPathLength());
    EXPECT_TRUE(unnamed.checkValidFileSystem());
    EXPECT_FALSE(unnamed.checkName());
    EXPECT_EQ(unnamed.getErrorMsg(), QStringLiteral("No Space name specified."));
}

TEST_F(CPathValidatorTest, targetPathStatusTellsWhoseFolderAPathIsIn)
{
    space(5, QStringLiteral("Five"));
    quint32 found = 0;
    EXPECT_EQ(CPathValidator::getTargetPathStatus(at(QStringLiteral("Five/doc.txt")), 5, &found), 3u);
    EXPECT_EQ(found, 5u);
    found = 0;
    EXPECT_EQ(CPathValidator::getTargetPathStatus(at(QStringLiteral("five")), 0, &found), 2u);
    EXPECT_EQ(found, 5u);
    EXPECT_EQ(CPathValidator::getTargetPathStatus(at(QStringLiteral("Six"), true), 5, nullptr), 1u);
    EXPECT_EQ(CPathValidator::getTargetPathStatus(at(QStringLiteral("Seven")), 5, nullptr), 0u);
    EXPECT_TRUE(CPathValidator::isPathValidOnCurrentPlatform(at(QStringLiteral("Seven"))));
    EXPECT_FALSE(CPathValidator::isPathValidOnCurrentPlatform(CPath(QStringLiteral("relative/x"))));
}

TEST_F(CPathValidatorTest, aProposedDataFolderIsCheckedByTheValidator)
{
    space(3, QStringLiteral("Team"));
    QString title;
    QString message;
    const int result = CAppDataManager::instance()->checkNewDataDirectory(at(QStringLiteral("Team/data")), false,
                                                                          title, message);
    EXPECT_EQ(result, CAppDataManager::CR_CheckFailed);
    EXPECT_TRUE(message.contains(QStringLiteral("The Space folder is located in an existing Space \"Team\".")))
        << message.toStdString();
}
