// The program's own INI format: parsing, writing through a temporary file,
// recovery of an interrupted write, and entries that could forge others.
#include "IniFile/CIniFile.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

void PrintTo(const CIniValue& v, std::ostream* os)
{
    *os << "(" << qPrintable(v.group) << " | " << qPrintable(v.key) << " | " << qPrintable(v.value) << ")";
}

namespace {

CIniFile parse(const QByteArray& text)
{
    return CIniFile(text, CPath(), false, false);
}

} // namespace

TEST(IniFormat, parsesGroupsKeysCommentsAndBareKeys)
{
    const CIniFile ini = parse("[A]\n  k = v  \n\n#c\nx\nkey=a=b\n  [ B ] \n[ C ]\ny=1\n");
    // Blanks around a header go, blanks inside the brackets stay.
    EXPECT_EQ(ini.getValueList(QString()),
              (QList<CIniValue>{{" C ", "y", "1"}, {"A", "k", "v"}, {"A", "key", "a=b"}, {"A", "x", ""}}));
    EXPECT_EQ(ini.getGroupList(), (QStringList{" C ", "A"}));
}

TEST(IniFormat, laterLinesReplaceEarlierOnesAndCarriageReturnsVanish)
{
    CIniFile ini = parse("[G]\r\nk=1\r\nk=2\r\n[unterminated\r\nz=3");
    ini.beginGroup("G");
    EXPECT_EQ(ini.getValue("k", "none"), QStringLiteral("2"));
    EXPECT_EQ(ini.getValue("G/k", "none"), QStringLiteral("2"));
    EXPECT_EQ(ini.getValue("unterminated/z", "none"), QStringLiteral("3"));
    EXPECT_EQ(ini.getValue("missing", "none"), QStringLiteral("none"));
}

TEST(IniFormat, keysOutsideAnyGroupAreOnlySeenWithoutAGroup)
{
    CIniFile ini = parse("k=1\n[G]\nk=2\n");
    EXPECT_EQ(ini.getValue("k", ""), QStringLiteral("1"));
    ini.beginGroup("G");
    EXPECT_EQ(ini.getValue("k", ""), QStringLiteral("2"));
    ini.endGroup();
    EXPECT_EQ(ini.getGroupList(), (QStringList{"", "G"}));
    EXPECT_EQ(ini.getValueList(QStringLiteral("")), (QList<CIniValue>{{"", "k", "1"}}));
    EXPECT_EQ(ini.getValueList(QStringLiteral("G")), (QList<CIniValue>{{"G", "k", "2"}}));
}

TEST(IniFormat, writesSortedGroupsWithCrLf)
{
    CIniFile ini = parse("");
    ini.beginGroup("Settings");
    ini.setValue("b", "x y");
    ini.setValue("a", "1");
    ini.beginGroup("Components");
    ini.setValue("c", "on");
    EXPECT_EQ(ini.getBytes(), QByteArray("[Components]\r\nc=on\r\n\r\n[Settings]\r\na=1\r\nb=x y\r\n"));
}

// Written after a group that sorts before '/', such keys would read back as
// that group's.
TEST(IniFormat, keysOutsideAnyGroupStayOutsideAfterARoundTrip)
{
    CIniFile ini = parse("");
    ini.setValue("top", "1");
    ini.beginGroup("!g");
    ini.setValue("inner", "2");
    const CIniFile again = parse(ini.getBytes());
    EXPECT_EQ(again.getValueList(QString()), (QList<CIniValue>{{"!g", "inner", "2"}, {"", "top", "1"}}));
}

TEST(IniFormat, refusesEntriesThatWouldReadBackAsOthers)
{
    CLogCapture log;
    CIniFile ini = parse("");
    const struct
    {
        const char* group;
        QString key;
        QString value;
    } refused[] = {
        {"G", "k", "1\n[Evil]\nx=y"},
        {"G", "k", QStringLiteral("a") + QChar(0) + "b"},
        {"G", "k", "line\rbreak"},
        {"G", "a=b", "v"},
        {"G", "[x", "v"},
        {"G", "#x", "v"},
        {"G", "k\n", "v"},
        {"G]", "k", "v"},
        {"G\nH", "k", "v"},
        {"#G", "k", "v"},
    };
    for (const auto& r : refused) {
        ini.beginGroup(QString::fromLatin1(r.group));
        EXPECT_FALSE(ini.setValue(r.key, r.value)) << qPrintable(r.key);
    }
    EXPECT_TRUE(ini.isEmpty());
    EXPECT_GE(log.count(QStringLiteral("Refusing INI entry")), 10);
    ini.beginGroup("G");
    EXPECT_TRUE(ini.setValue("k", "a=b [c] #d"));
    EXPECT_EQ(parse(ini.getBytes()).getValueList(QString()), (QList<CIniValue>{{"G", "k", "a=b [c] #d"}}));
}

TEST(IniFile, syncWritesTheWholeFileAndReadsItBack)
{
    CTestHome home;
    CIniFile ini(false, home.cpath("file.ini"), false, false);
    ini.beginGroup("Autostart");
    ini.setValue("Exec", "keldarine autostart");
    ASSERT_TRUE(ini.sync());
    EXPECT_FALSE(home.exists("file.ini-tmp"));
    CIniFile again(true, home.cpath("file.ini"), false, false);
    again.beginGroup("Autostart");
    EXPECT_EQ(again.getValue("Exec", ""), QStringLiteral("keldarine autostart"));
}

TEST(IniFile, readingAMissingOrEmptyFileFails)
{
    CTestHome home;
    CLogCapture log;
    CIniFile missing(false, home.cpath("none.ini"), false, false);
    EXPECT_FALSE(missing.read());
    EXPECT_EQ(log.messages().size(), 0);
    home.writeFile("empty.ini", "");
    CIniFile empty(false, home.cpath("empty.ini"), false, false);
    empty.setValue("keep", "1");
    EXPECT_FALSE(empty.read());
    EXPECT_EQ(log.count(QStringLiteral("Failed to read (or is empty)")), 1);
    EXPECT_EQ(empty.getValue("keep", ""), QStringLiteral("1"));
}

TEST(IniFile, interruptedWriteIsRecoveredOnRead)
{
    CTestHome home;
    // The file is gone and its temporary copy is whole: it takes over.
    home.writeFile("a.ini-tmp", "[G]\nk=new\n");
    CIniFile a(true, home.cpath("a.ini"), false, false);
    EXPECT_EQ(a.getValue("G/k", ""), QStringLiteral("new"));
    EXPECT_TRUE(home.exists("a.ini"));
    EXPECT_FALSE(home.exists("a.ini-tmp"));
    // The file is still there: the temporary copy is dropped.
    home.writeFile("b.ini", "[G]\nk=old\n");
    home.writeFile("b.ini-tmp", "[G]\nk=half");
    CIniFile b(true, home.cpath("b.ini"), false, false);
    EXPECT_EQ(b.getValue("G/k", ""), QStringLiteral("old"));
    EXPECT_FALSE(home.exists("b.ini-tmp"));
}

// Values all removed must not come back from the old file.
TEST(IniFile, syncOfAnEmptyObjectRemovesTheFile)
{
    CTestHome home;
    home.writeFile("c.ini", "[G]\nk=1\n");
    CIniFile ini(true, home.cpath("c.ini"), false, false);
    ini.remove("G/k");
    EXPECT_TRUE(ini.sync());
    EXPECT_FALSE(home.exists("c.ini"));
    CIniFile again(false, home.cpath("c.ini"), false, false);
    EXPECT_FALSE(again.read());
    EXPECT_TRUE(again.isEmpty());
}

TEST(IniFile, aFailedWriteLeavesTheFileAsItWas)
{
    CTestHome home;
    home.writeFile("d.ini", "[G]\nk=old\n");
    ASSERT_TRUE(home.mkdir("d.ini-tmp"));
    CLogCapture log;
    CIniFile ini(true, home.cpath("d.ini"), false, false);
    ini.setValue("G/k", "new");
    EXPECT_FALSE(ini.sync());
    EXPECT_EQ(log.count(QStringLiteral("Failed to open/create")), 1);
    EXPECT_EQ(home.readFile("d.ini"), QByteArray("[G]\nk=old\n"));
}

#ifdef __linux__
TEST(IniFile, aFullDiskDoesNotCutTheFile)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    CTestHome home;
    home.writeFile("e.ini", "[G]\nk=old\n");
    // Writing the temporary file fails the way a full disk does.
    ASSERT_EQ(::symlink("/dev/full", home.filePath("e.ini-tmp").toLocal8Bit().constData()), 0);
    CLogCapture log;
    CIniFile ini(false, home.cpath("e.ini"), false, false);
    ini.setValue("G/k", "new");
    EXPECT_FALSE(ini.sync());
    EXPECT_EQ(home.readFile("e.ini"), QByteArray("[G]\nk=old\n"));
}
#endif

TEST(IniFile, encryptedFilesAreUnreadableAndPrivate)
{
    CTestHome home;
    CIniFile ini(false, home.cpath("reg.ini"), true, false);
    ini.setValue("Servers/eu", "https://reg.example/secret-path");
    ASSERT_TRUE(ini.sync());
    const QByteArray stored = home.readFile("reg.ini");
    EXPECT_FALSE(stored.contains("secret-path"));
    EXPECT_EQ(QFileInfo(home.filePath("reg.ini")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    CIniFile again(true, home.cpath("reg.ini"), true, false);
    EXPECT_EQ(again.getValue("Servers/eu", ""), QStringLiteral("https://reg.example/secret-path"));
    // Bytes of the same format from memory are taken as they are.
    EXPECT_EQ(CIniFile(ini.getBytes(), CPath(), true, false).getValue("Servers/eu", "none"), QStringLiteral("none"));
}

TEST(IniFile, plainTextInAnEncryptedFileIsReadAndEncryptedOnTheNextWrite)
{
    CTestHome home;
    home.writeFile("old.ini", "[Servers]\neu=x\n");
    CLogCapture log;
    CIniFile ini(true, home.cpath("old.ini"), true, false);
    EXPECT_EQ(ini.getValue("Servers/eu", ""), QStringLiteral("x"));
    EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt (reading as plain text)")), 1);
    ASSERT_TRUE(ini.sync());
    EXPECT_FALSE(home.readFile("old.ini").contains("eu=x"));
}
