// The thin file and folder wrappers over Qt.
#include "fs/CDir.h"
#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "support/CMessageCatcher.h"
#include "support/CTestHome.h"

#include <gtest/gtest.h>

TEST(FileSystemWrappers, existenceRenameAndRemove)
{
    CTestHome home;
    home.writeFile("a/f.txt", "x");
    EXPECT_TRUE(CFile::exists(home.cpath("a")));
    EXPECT_TRUE(CFile::exists(home.cpath("a/f.txt")));
    EXPECT_FALSE(CFile::exists(CPath()));
    EXPECT_TRUE(CFile::rename(home.cpath("a/f.txt"), home.cpath("a/g.txt")));
    home.writeFile("b/g.txt", "y");
    // Folders are not renamed over an existing entry.
    EXPECT_FALSE(CDir::rename(home.cpath("a"), home.cpath("b")));
    EXPECT_TRUE(CDir::rename(home.cpath("a"), home.cpath("c")));
    EXPECT_TRUE(CFile::remove(home.cpath("c/g.txt")));
    EXPECT_FALSE(CFile::remove(home.cpath("c/g.txt")));
}

TEST(FileSystemWrappers, foldersAreMadeCopiedAndRemoved)
{
    CTestHome home;
    EXPECT_TRUE(CDir().mkpath(home.cpath("x/y/z")));
    EXPECT_TRUE(CDir().mkpath(home.cpath("x/y/z")));
    home.writeFile("x/y/z/f", "1");
    home.writeFile("x/.hidden", "2");
    EXPECT_TRUE(CDir(home.cpath("x")).copy(home.cpath("copy"), false, true));
    EXPECT_EQ(home.readFile("copy/y/z/f"), QByteArray("1"));
    EXPECT_EQ(home.readFile("copy/.hidden"), QByteArray("2"));
    EXPECT_TRUE(CDir().rmdir(home.cpath("x"), true, false));
    EXPECT_FALSE(home.exists("x"));
    EXPECT_TRUE(CDir().rmdir(home.cpath("x"), true, false));
    CMessageCatcher log;
    EXPECT_FALSE(CDir().rmdir(home.cpath("copy"), false, false));
    EXPECT_EQ(log.count(QStringLiteral("Failed to remove folder")), 1);
    home.writeFile("file", "");
    EXPECT_FALSE(CDir().mkpath(home.cpath("file/sub")));
    EXPECT_EQ(log.count(QStringLiteral("Failed to create folder")), 1);
}

TEST(FileSystemWrappers, listingAndWalking)
{
    CTestHome home;
    home.writeFile("d/a.log", "12345");
    home.writeFile("d/b.LOG", "1");
    home.writeFile("d/c.txt", "123");
    home.mkdir("d/sub.log");
    const CDir dir(home.cpath("d"));
    EXPECT_EQ(dir.entryList({"*.log"}, false, QDir::Files, QDir::Name), (QStringList{"a.log", "b.LOG"}));
    EXPECT_EQ(dir.entryList({"a.log", "B.log"}, true, QDir::Files, QDir::Name), (QStringList{"a.log"}));
    QList<CFileInfo> folders, files;
    long long total = -1;
    CDirIterator it(home.cpath("d"), {"*.log"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::NoIteratorFlags);
    EXPECT_TRUE(it.iterate(folders, files, total));
    EXPECT_EQ(folders.size(), 1);
    EXPECT_EQ(files.size(), 2);
    EXPECT_EQ(total, 6);
    EXPECT_EQ(pathListFromFileInfoList(folders), (QList<CPath>{home.cpath("d/sub.log")}));
}
