// The compression-filter file: which lines hold, which are refused with
// which warning, and what a look-up of a file's absolute path gives.
#include "sync/CCompressionFilter.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CCompressionFilterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }

    CPath write(const QByteArray& text, const QString& name = QStringLiteral("keldarine.xfilter")) const
    {
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return CPath(file.fileName());
    }

    QTemporaryDir m_Dir;
};

struct Params
{
    int level, windowBits, memLevel, strategy;
};

Params params(const CFilterItem& item)
{
    return {item.getLevel(), item.getWindowBits(), item.getMemLevel(), item.getStrategy()};
}

bool operator==(const Params& a, const Params& b)
{
    return a.level == b.level && a.windowBits == b.windowBits && a.memLevel == b.memLevel && a.strategy == b.strategy;
}

TEST(CFilterItemLine, acceptedLinesSetTheirValuesAndKeepTheRestAtTheDefaults)
{
    const struct {
        const char* line;
        Params expected;
        const char* pattern;
    } cases[] = {
        {"level=0;strategy=0:*.jpg", {0, -15, 8, 0}, "*.jpg"},
        {"level=0:*.ZIP", {0, -15, 8, 0}, "*.ZIP"},
        {" memlevel = 9 ; strategy= 4 :*.iso", {-1, -15, 9, 4}, "*.iso"},
        {"level=1;level=7:*.a", {7, -15, 8, 0}, "*.a"},  // the last value of a key
        {"windowbits=-9:*.b", {-1, -9, 8, 0}, "*.b"},
        {"windowbits=-15;level=9;memlevel=1;strategy=3:*.c", {9, -15, 1, 3}, "*.c"},
        {"level=5:*.txt:extra", {5, -15, 8, 0}, "*.txt:extra"},
        {"level=5: *.txt", {5, -15, 8, 0}, " *.txt"},  // the pattern as it stands
    };
    for (const auto& c : cases) {
        CFilterItem item;
        EXPECT_TRUE(item.setFilter(QString::fromLatin1(c.line))) << c.line;
        EXPECT_TRUE(params(item) == c.expected) << c.line;
        EXPECT_EQ(item.getPattern(), QString::fromLatin1(c.pattern)) << c.line;
        EXPECT_EQ(item.getFilterLine(), QString::fromLatin1(c.line));
    }
    EXPECT_TRUE(params(CFilterItem()) == (Params{-1, -15, 8, 0})) << "the deflate defaults of the version cache";
}

TEST(CFilterItemLine, refusedLinesLogTheirReasonAndNothingElse)
{
    const struct {
        const char* line;
        const char* warning;
    } cases[] = {
        {"level=5", "Invalid compression filter, ':' missing. Line: level=5"},
        {":*.txt", "Invalid compression filter, '=' missing. Line: :*.txt"},
        {"level=5;:*.txt", "Invalid compression filter, '=' missing. Line: level=5;:*.txt"},
        {"level=abc:*.txt", "Invalid compression filter, 'level=abc' integer value required. Line: level=abc:*.txt"},
        {"level=10:*.txt", "Invalid compression filter, 'level' argument out of range (0..9 allowed). Line: "
                           "level=10:*.txt"},
        {"level=-1:*.txt", "Invalid compression filter, 'level' argument out of range (0..9 allowed). Line: "
                           "level=-1:*.txt"},
        {"memlevel=0:*.txt", "Invalid compression filter, 'memlevel' argument out of range (1..9 allowed). Line: "
                             "memlevel=0:*.txt"},
        {"strategy=5:*.txt", "Invalid compression filter, 'strategy' argument out of range (0..4 allowed). Line: "
                             "strategy=5:*.txt"},
        {"Level=5:*.txt", "Invalid compression filter, 'Level' unknown argument. Line: Level=5:*.txt"},
        {"level=1:[a", "Invalid compression filter, "},
    };
    for (const auto& c : cases) {
        CLogCapture log;
        CFilterItem item;
        EXPECT_FALSE(item.setFilter(QString::fromLatin1(c.line))) << c.line;
        ASSERT_GE(log.records().size(), 1) << c.line;
        EXPECT_TRUE(log.records().first().message.startsWith(QString::fromLatin1(c.warning)))
            << c.line << " gave " << log.records().first().message.toStdString();
        EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), log.records().size());
        if (QByteArray(c.line).startsWith("Level")) {
            ASSERT_EQ(log.records().size(), 2);
            EXPECT_EQ(log.records().at(1).message, QStringLiteral("Possible arguments: level, windowbits, memlevel, stragey"));
        } else {
            EXPECT_EQ(log.records().size(), 1) << c.line;
        }
    }
}

// A zip entry is raw deflate: only -15..-9 make an entry the version cache
// can read back.
TEST(CFilterItemLine, windowBitsOutsideRawDeflateAreRefused)
{
    for (int bits : {-16, -8, 0, 8, 9, 15, 31, 99}) {
        const QString line = QStringLiteral("windowbits=%1:*.txt").arg(bits);
        CLogCapture log;
        CFilterItem item;
        EXPECT_FALSE(item.setFilter(line)) << bits;
        EXPECT_EQ(log.count(QStringLiteral("Invalid compression filter, 'windowbits' argument out of range (-15..-9 "
                                           "allowed). Line: ") + line),
                  1)
            << bits;
        EXPECT_EQ(item.getWindowBits(), -15) << "a refused line changes no value";
    }
    for (int bits = -15; bits <= -9; ++bits) {
        CFilterItem item;
        EXPECT_TRUE(item.setFilter(QStringLiteral("windowbits=%1:*.txt").arg(bits))) << bits;
        EXPECT_EQ(item.getWindowBits(), bits);
    }
}

TEST_F(CCompressionFilterTest, aFileOfLinesKeepsTheValidOnesAndTheFirstLineForAPattern)
{
    CLogCapture log;
    CCompressionFilter filter(write("\xEF\xBB\xBFlevel=0:*.ZIP\n"
                                    "   \n"
                                    "   # note\n"
                                    "# level=3:*.iso\n"
                                    "level=1:*.jpg\n"
                                    "level=9:*.JPG\n"
                                    "level=2:*.jpg\n"
                                    "level=10:*.txt\n"
                                    "  memlevel=3:*.odt  \n"
                                    "photo.png\n"));
    EXPECT_EQ(filter.count(), 4);
    EXPECT_EQ(log.records().size(), 2) << "the level range and the missing colon; nothing for blank or # lines";

    const struct {
        const char* path;
        bool found;
        Params expected;
    } cases[] = {
        {"/x/archive.zip", true, {0, -15, 8, 0}},
        {"/x/Photo.jpg", true, {1, -15, 8, 0}},  // level=1:*.jpg wins over level=9:*.JPG
        {"/x/Photo.JPG", true, {1, -15, 8, 0}},
        {"/home/u/report.odt", true, {-1, -15, 3, 0}},
        {"/x/notes.txt", false, {5, -12, 4, 1}},  // untouched
        {"/x/a.iso", false, {5, -12, 4, 1}},
    };
    for (const auto& c : cases) {
        CFilterItem item(5, -12, 4, 1);
        EXPECT_EQ(filter.findFilter(CPath(QString::fromLatin1(c.path)), item), c.found) << c.path;
        EXPECT_TRUE(params(item) == c.expected) << c.path;
    }
}

TEST_F(CCompressionFilterTest, aPatternMustCoverTheWholeAbsolutePath)
{
    CCompressionFilter filter(write("level=0:photo.jpg\nlevel=1:/data/*/raw/*\nlevel=2:*.t?t\n"));
    CFilterItem item;
    EXPECT_FALSE(filter.findFilter(CPath(QStringLiteral("/pics/photo.jpg")), item));
    EXPECT_TRUE(filter.findFilter(CPath(QStringLiteral("/data/a/b/raw/c")), item)) << "'*' crosses '/'";
    EXPECT_EQ(item.getLevel(), 1);
    EXPECT_TRUE(filter.findFilter(CPath(QStringLiteral("/x/y.TXT")), item));
    EXPECT_EQ(item.getLevel(), 2);
}

TEST_F(CCompressionFilterTest, withoutAFileEveryLookUpIsFalseAndALaterMissingFileKeepsTheList)
{
    CCompressionFilter none(CPath(m_Dir.filePath(QStringLiteral("missing.xfilter"))));
    CFilterItem item;
    EXPECT_FALSE(none.findFilter(CPath(QStringLiteral("/x/archive.zip")), item));
    EXPECT_EQ(none.count(), 0);

    CCompressionFilter filter(write("level=0:*.zip\n"));
    EXPECT_FALSE(filter.loadFromFile(CPath(m_Dir.filePath(QStringLiteral("missing.xfilter")))));
    EXPECT_FALSE(filter.loadFromFile(CPath(m_Dir.path()))) << "a folder cannot be read as text";
    EXPECT_TRUE(filter.findFilter(CPath(QStringLiteral("/x/archive.zip")), item));
    EXPECT_TRUE(filter.loadFromFile(write("# nothing\n", QStringLiteral("empty.xfilter"))));
    EXPECT_EQ(filter.count(), 0) << "an existing file replaces the list, however few lines it holds";
}

TEST_F(CCompressionFilterTest, theDefaultFilterReadsTheFileTheSettingNames)
{
    CSettings* settings = CSettings::instance();
    ASSERT_TRUE(settings);
    const QString before = settings->getSettingAsString(CSetting::CompressionFilterFile);
    ASSERT_TRUE(settings->setSetting(CSetting::CompressionFilterFile, write("level=3:*.iso\n").absolutePathAndName()));
    CCompressionFilter filter;
    settings->setSetting(CSetting::CompressionFilterFile, before);
    CFilterItem item;
    EXPECT_TRUE(filter.findFilter(CPath(QStringLiteral("/x/disc.iso")), item));
    EXPECT_EQ(item.getLevel(), 3);
}

TEST_F(CCompressionFilterTest, lookUpsFromSeveralThreadsAgree)
{
    CCompressionFilter filter(write("level=0:*.zip\nlevel=9:*.txt\n"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&filter, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                CFilterItem item;
                const bool zip = (i + t) % 2 == 0;
                const bool found =
                    filter.findFilter(CPath(zip ? QStringLiteral("/a/b.zip") : QStringLiteral("/a/b.txt")), item);
                if (!found || item.getLevel() != (zip ? 0 : 9))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
