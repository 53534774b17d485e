#include "cryptography/CBasicCrypter.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"
#include "support/TestHelperProcess.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString statMode(const QString& path)
{
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
    stat.waitForFinished(10000);
    return QString::fromLocal8Bit(stat.readAllStandardOutput()).trimmed();
}

QFileDevice::Permissions perms(int flags)
{
    return QFileDevice::Permissions(static_cast<QFileDevice::Permission>(flags));
}

// Encrypts by prefixing a marker and reversing the bytes; answers goOn once
// per call, as a real crypter asks it while it works.
class CTestCrypter : public IEncryption
{
public:
    bool encrypt(std::function<bool()> goOn, const QByteArray& plain, QByteArray& out) override
    {
        if (!goOn())
            return false;
        out = "ENC:" + reversed(plain);
        return true;
    }
    bool decrypt(std::function<bool()> goOn, const QByteArray& encrypted, QByteArray& out) override
    {
        if (!goOn() || !encrypted.startsWith("ENC:"))
            return false;
        out = reversed(encrypted.mid(4));
        return true;
    }

private:
    static QByteArray reversed(const QByteArray& bytes)
    {
        QByteArray r(bytes);
        std::reverse(r.begin(), r.end());
        return r;
    }
};

const auto kGoOn = [] { return true; };

TEST(CFilePermissions, parsesThreeOctalDigitsOnly)
{
    const struct {
        const char* text;
        int flags;
    } cases[] = {
        {"644", 0x6644}, {"755", 0x7755}, {"600", 0x6600}, {"000", 0},  {"0644", 0}, {"64", 0},
        {"648", 0},      {"649", 0},      {"abc", 0},      {" 64", 0},  {"+64", 0},  {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(permissionsFromString(QLatin1String(c.text)), perms(c.flags)) << c.text;
}

TEST(CFilePermissions, supportsTheFixedModes)
{
    const struct {
        int flags;
        bool isDir;
        bool supported;
    } cases[] = {
        {0x6644, false, true},  {0x6644, true, false}, {0x7033, true, true},  {0x7033, false, false},
        {0x7076, false, false}, {0x7755, true, true},  {0x7755, false, true}, {0x0000, false, true},
        {0x7644, false, true},  // the user bits play no part
        {0x6666, false, true},  {0x7773, true, true},  {0x4000, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFile::permissionsSupported(perms(c.flags), c.isDir), c.supported)
            << std::hex << c.flags << (c.isDir ? " folder" : " file");
}

TEST(CFilePermissions, userBitsFollowTheOwnerBits)
{
    CTestHome home;
    home.writeFile("f", "x");
    CFile file(home.cpath("f"));
    ASSERT_TRUE(file.setPermissions(perms(0x0600)));
    EXPECT_EQ(statMode(home.filePath("f")), QStringLiteral("0"));
    ASSERT_TRUE(file.setPermissions(perms(0x6044)));
    EXPECT_EQ(statMode(home.filePath("f")), QStringLiteral("644"));
    ASSERT_TRUE(CFile::setPermissions(home.cpath("f"), perms(0x7055)));
    EXPECT_EQ(statMode(home.filePath("f")), QStringLiteral("755"));
    EXPECT_EQ(file.permissions(), perms(0x7055));
    EXPECT_EQ(CFile::permissions(home.filePath("f"), 0x7777), perms(0x7755));
}

TEST(CFilePermissions, defaultsComeFromTheSettingsWhenSupported)
{
    CSettings* settings = CSettings::instance();
    const struct {
        const char* dirText;
        const char* fileText;
        int dir;
        int file;
    } cases[] = {
        {"", "", 0x7755, 0x6644},
        {"644", "000", 0x7755, 0x6644},  // 644 is no folder mode, 000 never a default
        {"750", "640", 0x7750, 0x6640},
        {"733", "733", 0x7733, 0x6644},
        {"7555", "rw-", 0x7755, 0x6644},
    };
    for (const auto& c : cases) {
        settings->setSetting(CSetting::DefaultDirPermissions, QString::fromLatin1(c.dirText));
        settings->setSetting(CSetting::DefaultFilePermissions, QString::fromLatin1(c.fileText));
        EXPECT_EQ(CFile::defaultDirPermissions(), perms(c.dir)) << c.dirText;
        EXPECT_EQ(CFile::defaultFilePermissions(), perms(c.file)) << c.fileText;
    }
    settings->removeSetting(CSetting::DefaultDirPermissions);
    settings->removeSetting(CSetting::DefaultFilePermissions);
}

// ---- Whole files ----------------------------------------------------------------

TEST(CFileContent, writeAndReadWholeFiles)
{
    CTestHome home;
    CFile file(home.cpath("f.txt"));
    ASSERT_TRUE(file.writeFile("first content"));
    QByteArray data;
    ASSERT_TRUE(file.readFile(data));
    EXPECT_EQ(data, QByteArray("first content"));
    // Empty data truncates.
    ASSERT_TRUE(file.writeFile(QByteArray()));
    EXPECT_EQ(home.readFile("f.txt"), QByteArray());
    EXPECT_EQ(file.fileName(), home.filePath("f.txt"));
    // Nothing of the temporary sibling stays behind.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"f.txt"}));
}

TEST(CFileContent, readingAMissingFileLeavesTheOutputAlone)
{
    CTestHome home;
    CLogCapture log(CLog::LL_Warning);
    QByteArray data("unchanged");
    EXPECT_FALSE(CFile(home.cpath("missing")).readFile(data));
    EXPECT_EQ(data, QByteArray("unchanged"));
    ASSERT_EQ(log.containing(QStringLiteral("Failed to open file for reading:")).size(), 1);
    EXPECT_TRUE(log.records().first().message.contains(home.filePath("missing")));
}

TEST(CFileContent, rewritingKeepsPermissionsAndFollowsLinks)
{
    CTestHome home;
    home.writeFile("real.txt", "old");
    ASSERT_TRUE(QFile::setPermissions(home.filePath("real.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_EQ(::symlink("real.txt", home.filePath("link.txt").toLocal8Bit().constData()), 0);

    ASSERT_TRUE(CFile(home.cpath("link.txt")).writeFile("new"));
    EXPECT_TRUE(QFileInfo(home.filePath("link.txt")).isSymLink());
    EXPECT_EQ(home.readFile("real.txt"), QByteArray("new"));
    EXPECT_EQ(statMode(home.filePath("real.txt")), QStringLiteral("640"));
}

KL_TEST_HELPER(writeUnderFileSizeLimit)
{
    // The disk is "full" after 4 KiB; the signal would end the process.
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    CFile file{CPath(QString::fromLocal8Bit(argv[1]))};
    return file.writeFile(QByteArray(100000, 'n')) ? 1 : 0;
}

TEST(CFileContent, aFailedWriteKeepsTheOldContent)
{
    CTestHome home;
    home.writeFile("doc.txt", "the old content");
    QProcess helper;
    startTestHelper(helper, QStringLiteral("writeUnderFileSizeLimit"), {home.filePath("doc.txt")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardError().contains("Failed to write file:"));
    EXPECT_EQ(home.readFile("doc.txt"), QByteArray("the old content"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"doc.txt"}));
}

TEST(CFileContent, encryptedFilesHoldTheCrypterOutput)
{
    CTestHome home;
    CTestCrypter crypter;
    CFile file(home.cpath("secret"));
    ASSERT_TRUE(file.writeFile(kGoOn, "plain text", crypter));
    EXPECT_EQ(home.readFile("secret"), QByteArray("ENC:txet nialp"));
    QByteArray plain;
    ASSERT_TRUE(file.readFile(kGoOn, plain, crypter));
    EXPECT_EQ(plain, QByteArray("plain text"));

    // A stopped encryption leaves the file as it was.
    EXPECT_FALSE(file.writeFile([] { return false; }, "other", crypter));
    EXPECT_EQ(home.readFile("secret"), QByteArray("ENC:txet nialp"));
}

TEST(CFileContent, aSerialisedArrayIsTakenOnlyWhenItsLengthFitsExactly)
{
    CTestHome home;
    CTestCrypter crypter;
    const QByteArray container("ENC:olleh");
    const struct {
        const char* description;
        QByteArray content;
        bool decrypts;
    } cases[] = {
        {"wrapped with its exact length", QByteArray::fromHex("00000009") + container, true},
        {"the bare container", container, true},
        // Legacy data starts with 00 00 00 10 (a 16-byte IV): no length.
        {"a first word shorter than the rest", QByteArray::fromHex("00000010") + QByteArray(20, 'x'), false},
        {"a first word longer than the rest", QByteArray::fromHex("02000000") + container, false},
    };
    for (const auto& c : cases) {
        home.writeFile("f", c.content);
        QByteArray plain("none");
        EXPECT_EQ(CFile(home.cpath("f")).readFile(kGoOn, plain, crypter), c.decrypts) << c.description;
        if (c.decrypts) {
            EXPECT_EQ(plain, QByteArray("hello")) << c.description;
        }
    }
    // What the crypter sees is the whole content when no length fits.
    class CRecorder : public IEncryption
    {
    public:
        bool encrypt(std::function<bool()>, const QByteArray&, QByteArray&) override { return false; }
        bool decrypt(std::function<bool()>, const QByteArray& in, QByteArray&) override
        {
            seen = in;
            return true;
        }
        QByteArray seen;
    } recorder;
    const QByteArray legacy = QByteArray::fromHex("00000010") + QByteArray(20, 'x');
    home.writeFile("f", legacy);
    QByteArray plain;
    ASSERT_TRUE(CFile(home.cpath("f")).readFile(kGoOn, plain, recorder));
    EXPECT_EQ(recorder.seen, legacy);
}

// ---- Entries ----------------------------------------------------------------------

TEST(CFileEntries, copyCanCreateTheTargetFolderAndNeverOverwrites)
{
    CTestHome home;
    home.writeFile("a.txt", "A");
    CFile file(home.cpath("a.txt"));
    ASSERT_TRUE(file.copy(home.cpath("x/y/b.txt"), true));
    EXPECT_EQ(home.readFile("x/y/b.txt"), QByteArray("A"));

    home.writeFile("c.txt", "C");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CFile::copy(home.cpath("c.txt"), home.cpath("x/y/b.txt")));
    EXPECT_EQ(home.readFile("x/y/b.txt"), QByteArray("A"));
    ASSERT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_TRUE(log.records().first().message.contains(home.filePath("x/y/b.txt")));
    // Without force the folder must be there.
    EXPECT_FALSE(file.copy(home.cpath("z/b.txt"), false));
    EXPECT_FALSE(home.exists("z"));
}

TEST(CFileEntries, renameMovesNameLockAndInformationAlong)
{
    CTestHome home;
    home.writeFile("old.txt", "x");
    CFile file(home.cpath("old.txt"));
    ASSERT_TRUE(file.rename(home.cpath("sub/new.txt"), true));
    EXPECT_EQ(file.fileName(), home.filePath("sub/new.txt"));
    EXPECT_EQ(file.CFSLock::getFileName(), home.cpath("sub/new.txt"));
    EXPECT_EQ(file.CFSInfo::getFileName(), home.cpath("sub/new.txt"));
    EXPECT_FALSE(home.exists("old.txt"));

    home.writeFile("other.txt", "y");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CFile::rename(home.cpath("other.txt"), home.cpath("sub/new.txt")));
    EXPECT_EQ(home.readFile("sub/new.txt"), QByteArray("x"));
}

TEST(CFileEntries, removeAndLink)
{
    CTestHome home;
    home.writeFile("t.txt", "x");
    ASSERT_TRUE(CFile::link(home.cpath("t.txt"), home.cpath("l.txt")));
    EXPECT_EQ(QFileInfo(home.filePath("l.txt")).symLinkTarget(), home.filePath("t.txt"));
    ASSERT_TRUE(CFile(home.cpath("t.txt")).link(home.cpath("l2.txt")));
    EXPECT_TRUE(QFileInfo(home.filePath("l2.txt")).isSymLink());

    ASSERT_TRUE(CFile::remove(home.cpath("l.txt")));
    EXPECT_TRUE(home.exists("t.txt"));
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CFile::remove(home.cpath("l.txt")));
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
}

TEST(CFileEntries, existenceWithCase)
{
    CTestHome home;
    home.writeFile("Folder/Report.txt", "x");
    home.writeFile("Folder/.hidden", "x");
    home.mkdir("Folder/Sub");
    const struct {
        const char* path;
        bool plain;
        bool caseSensitive;
    } cases[] = {
        {"Folder/Report.txt", true, true},
        {"Folder/.hidden", true, true},
        {"Folder/report.txt", false, false},  // the entry differs in case
        {"folder/Report.txt", false, false},  // a parent differs in case
        {"Folder/Sub", true, true},           // the kernel answers for any entry
        {"Folder/missing", false, false},
    };
    CLogCapture log(CLog::LL_Warning);
    for (const auto& c : cases) {
        EXPECT_EQ(CFile::exists(home.cpath(QLatin1String(c.path))), c.plain) << c.path;
        EXPECT_EQ(CFile::exists(home.cpath(QLatin1String(c.path)), Qt::CaseSensitive), c.caseSensitive) << c.path;
        EXPECT_EQ(CFile(home.cpath(QLatin1String(c.path))).exists(Qt::CaseSensitive), c.caseSensitive) << c.path;
    }
}

} // namespace
