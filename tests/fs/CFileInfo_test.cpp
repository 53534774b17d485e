#include "CEncryptedAreaFile.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(CFileInfoLookup, withoutCaseSensitivityEveryCaseIsFound)
{
    CTestHome home;
    home.writeFile("d/readme", "1");
    home.writeFile("d/README", "2");
    home.writeFile("d/other", "3");
    bool ok = false;
    const QList<CFileInfo> found = CFileInfo::getInfosByName(home.cpath("d/readme"), QDir::Files, ok);
    EXPECT_TRUE(ok);
    QStringList names;
    for (const CFileInfo& info : found)
        names << info.fileName();
    names.sort();
    EXPECT_EQ(names, QStringList({"README", "readme"}));

    const QList<CFileInfo> exact =
        CFileInfo::getInfosByName(home.cpath("d/readme"), QDir::Files | QDir::CaseSensitive, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(exact.size(), 1);
    EXPECT_EQ(exact.first().fileName(), QStringLiteral("readme"));
}

TEST(CFileInfoLookup, aNameSpelledInAnotherCaseIsFoundOnlyWithoutCaseSensitivity)
{
    CTestHome home;
    home.writeFile("Dir/Name.txt", "");
    home.writeFile("Dir/Sub/x", "");
    bool ok = false;
    // The path as spelled does not exist; its folder's listing holds it.
    const QList<CFileInfo> found = CFileInfo::getInfosByName(home.cpath("Dir/name.txt"), QDir::Files, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().fileName(), QStringLiteral("Name.txt"));
    EXPECT_TRUE(CFileInfo::getInfosByName(home.cpath("Dir/name.txt"), QDir::Files | QDir::CaseSensitive, ok).isEmpty());
    EXPECT_TRUE(ok);
    // A folder that is not there as spelled cannot be asked.
    for (const char* path : {"dir/Name.txt", "none/Name.txt"}) {
        EXPECT_TRUE(CFileInfo::getInfosByName(home.cpath(path), QDir::Files, ok).isEmpty()) << path;
        EXPECT_FALSE(ok) << path;
    }

    struct Case {
        const char* path;
        Qt::CaseSensitivity cs;
        bool exists;
    };
    const Case cases[] = {
        {"Dir/Name.txt", Qt::CaseSensitive, true},    {"Dir/Name.txt", Qt::CaseInsensitive, true},
        {"Dir/name.txt", Qt::CaseSensitive, false},   {"Dir/name.txt", Qt::CaseInsensitive, true},
        {"Dir/NAME.TXT", Qt::CaseInsensitive, true},  {"Dir/sub", Qt::CaseInsensitive, true},
        {"Dir/sub", Qt::CaseSensitive, false},        {"dir/Name.txt", Qt::CaseSensitive, false},
        {"Dir/Other.txt", Qt::CaseInsensitive, false}, {"none/Name.txt", Qt::CaseInsensitive, false},
    };
    CLogCapture log(CLog::LL_Warning);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.cs == Qt::CaseSensitive ? " sensitive" : " insensitive"));
        EXPECT_EQ(CFileInfo(home.cpath(c.path), false).exists(c.cs), c.exists);
    }
}

TEST(CFileInfoLookup, aFolderThatMayNotBeSearchedGivesNoAnswer)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may search every folder";
    CTestHome home;
    home.writeFile("locked/inner/f", "");
    ASSERT_EQ(::chmod(home.filePath("locked/inner").toLocal8Bit().constData(), 0600), 0);
    bool ok = true;
    EXPECT_TRUE(
        CFileInfo::getInfosByName(home.cpath("locked/inner/f"), QDir::Files | QDir::CaseSensitive, ok).isEmpty());
    EXPECT_FALSE(ok);
    ::chmod(home.filePath("locked/inner").toLocal8Bit().constData(), 0700);
}

// Without the present user's bits the mask is answered from the entry's
// status alone; it must give what the full answer masked gives, for files,
// folders and links (followed), with and without caching.
TEST(CFileInfoValues, statusBitsAgreeWithTheFullAnswer)
{
    CTestHome home;
    home.writeFile("f", "1");
    home.writeFile("d/g", "2");
    ASSERT_EQ(::symlink("f", home.filePath("l").toLocal8Bit().constData()), 0);
    const struct
    {
        const char* entry;
        mode_t mode;
    } cases[] = {{"f", 0640}, {"f", 0007}, {"f", 0750}, {"f", 0000}, {"d", 0705}, {"d", 0777}, {"l", 0461}};
    for (const auto& c : cases) {
        // A link's own mode is not used: its target's is.
        const QString target = QString::fromLatin1(qstrcmp(c.entry, "l") == 0 ? "f" : c.entry);
        ASSERT_EQ(::chmod(home.filePath(target).toLocal8Bit().constData(), c.mode), 0);
        for (const bool caching : {true, false}) {
            const CFileInfo info(home.cpath(QString::fromLatin1(c.entry)), caching);
            const QFileInfo plain(home.filePath(QString::fromLatin1(c.entry)));
            for (const int mask : {0x7077, 0x0077, 0x7000, 0x0005}) {
                EXPECT_EQ(info.permissions(mask), plain.permissions() & QFile::Permissions(mask))
                    << c.entry << " " << std::oct << c.mode << " mask " << std::hex << mask << " caching "
                    << caching;
            }
        }
    }
    ::chmod(home.filePath("d").toLocal8Bit().constData(), 0755);
    ::chmod(home.filePath("f").toLocal8Bit().constData(), 0644);
}

TEST(CFileInfoValues, linkTargetsPermissionsAndAttributes)
{
    CTestHome home;
    home.writeFile("f", "12345");
    ASSERT_EQ(::chmod(home.filePath("f").toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::symlink("f", home.filePath("l").toLocal8Bit().constData()), 0);

    const CFileInfo file(home.cpath("f"));
    EXPECT_EQ(file.size(), 5);
    EXPECT_EQ(file.permissions(0x7777), QFileDevice::Permissions(static_cast<QFileDevice::Permission>(0x7755)));
    EXPECT_EQ(file.permissions(0x0077), QFileDevice::Permissions(static_cast<QFileDevice::Permission>(0x0055)));
    EXPECT_TRUE(file.symLinkTarget().isEmpty());
    EXPECT_EQ(CFileInfo(home.cpath("l")).symLinkTarget(), home.cpath("f"));
    EXPECT_EQ(file.attributes(), CFSInfo::Attributes());
    EXPECT_TRUE(file.attribute(CFSInfo::Attributes()));
    EXPECT_FALSE(file.attribute(CFSInfo::Hidden));
    EXPECT_NE(file.fsID(), 0u);
    EXPECT_NE(CFileInfo(home.cpath("l")).fsID(), file.fsID());
}

// Size, time, identity and the status bits come from one status of the
// entry; they must agree with what QFileInfo reads, for every kind of entry
// (links followed, except the identity, which is the link's own), and follow
// a change after refresh() or at once without caching.
TEST(CFileInfoValues, statusAnswersAsQFileInfo)
{
    CTestHome home;
    home.writeFile("f", "12345");
    home.writeFile("d/g", "1");
    ASSERT_EQ(::symlink("f", home.filePath("l").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("d", home.filePath("ld").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("nowhere", home.filePath("dangling").toLocal8Bit().constData()), 0);
    for (const char* entry : {"f", "d", "l", "ld", "dangling", "missing"}) {
        const QString path = home.filePath(QString::fromLatin1(entry));
        const CFileInfo info(home.cpath(QString::fromLatin1(entry)));
        const QFileInfo plain(path);
        EXPECT_EQ(info.size(), plain.size()) << entry;
        EXPECT_EQ(info.lastModifiedUtc(), plain.lastModified().toUTC()) << entry;
        EXPECT_EQ(info.lastModifiedUtc().isValid(), plain.lastModified().isValid()) << entry;
        if (info.lastModifiedUtc().isValid())
            EXPECT_EQ(info.lastModifiedUtc().timeSpec(), Qt::UTC) << entry;
        EXPECT_EQ(info.permissions(0x7077), plain.permissions() & QFile::Permissions(0x7077)) << entry;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            EXPECT_EQ(info.fsID(), static_cast<quint64>(st.st_ino)) << entry;
    }

    CFileInfo cached(home.cpath("f"));
    const CFileInfo uncached(home.cpath("f"), false);
    ASSERT_EQ(cached.size(), 5);
    const qint64 before = cached.lastModifiedUtc().toMSecsSinceEpoch();
    home.writeFile("f", "1234567");
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(before / 1000 + 3600);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, home.filePath("f").toLocal8Bit().constData(), times, 0), 0);
    EXPECT_EQ(cached.size(), 5);  // kept until refreshed
    EXPECT_EQ(uncached.size(), 7);
    EXPECT_EQ(uncached.lastModifiedUtc().toMSecsSinceEpoch(), (before / 1000 + 3600) * 1000);
    cached.refresh();
    EXPECT_EQ(cached.size(), 7);
    EXPECT_EQ(cached.lastModifiedUtc().toMSecsSinceEpoch(), (before / 1000 + 3600) * 1000);
}

TEST(CFileInfoValues, everyFormNamesTheSameEntry)
{
    CTestHome home;
    home.writeFile("d/f", "x");
    const CDir dir(home.cpath("d"));
    CFile file(home.cpath("d/f"));
    const QList<CFileInfo> forms{
        CFileInfo(home.cpath("d/f")),          CFileInfo(home.filePath("d/f")),
        CFileInfo(file, true),                 CFileInfo(dir, QStringLiteral("f"), true),
        CFileInfo(QDir(home.filePath("d")), QStringLiteral("f"), false),
        CFileInfo(QFileInfo(home.filePath("d/f"))),
    };
    for (const CFileInfo& info : forms) {
        EXPECT_EQ(info.absoluteFilePath(), home.filePath("d/f"));
        EXPECT_EQ(info.fsID(), forms.first().fsID());
    }
    CFileInfo moved = forms.first();
    moved.setFile(home.cpath("d"));
    EXPECT_TRUE(moved.isDir());
    EXPECT_NE(moved.fsID(), forms.first().fsID());
    moved = forms.first();
    EXPECT_EQ(moved.fsID(), forms.first().fsID());

    const QFileInfoList plain = CFileInfo::toQFileInfoList(forms);
    EXPECT_EQ(plain.size(), forms.size());
    EXPECT_EQ(CFileInfo::fromQFileInfoList(plain).last().absoluteFilePath(), home.filePath("d/f"));
    EXPECT_EQ(pathListFromFileInfoList(forms.mid(0, 2)), (QList<CPath>{home.cpath("d/f"), home.cpath("d/f")}));
}

// Only files of the encrypted area are stored encrypted: their size is the
// decrypted length, every other file's is the one stat gives, even when its
// bytes are an encrypted file's (a Space may hold a copy of one).
TEST(CFileInfoValues, onlyFilesOfTheEncryptedAreaReportTheirPlainSize)
{
    CTestSettings settings;
    settings.load();
    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    const QString area = CSettings::instance()->getOfflineCacheFolder().absolutePathAndName();
    ASSERT_TRUE(QDir().mkpath(area));
    const QString inside = area + QStringLiteral("/kept");
    const QByteArray plain(3000, 'p');
    ASSERT_TRUE(writeThroughEncryptedFile(inside, plain));
    const qint64 stored = QFileInfo(inside).size();
    ASSERT_EQ(stored, CEncryptedFile::to_encrypted_offset(plain.size()));
    EXPECT_EQ(CFileInfo(CPath(inside)).size(), plain.size());

    const QString outside = settings.home().filePath(QStringLiteral("Space/copy"));
    ASSERT_TRUE(QDir().mkpath(settings.home().filePath(QStringLiteral("Space"))));
    ASSERT_TRUE(QFile::copy(inside, outside));
    EXPECT_EQ(CFileInfo(CPath(outside)).size(), stored);
    EXPECT_EQ(CFileInfo(outside, false).size(), stored);
    // A folder beside the area whose name only begins like it is outside.
    const QString beside = area + QStringLiteral("Old/copy");
    ASSERT_TRUE(QDir().mkpath(area + QStringLiteral("Old")));
    ASSERT_TRUE(QFile::copy(inside, beside));
    EXPECT_EQ(CFileInfo(CPath(beside)).size(), stored);
}

} // namespace
