#include "fs/CFSFilter.h"
#include "kernel/CKernel.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <gtest/gtest.h>

namespace {

// A filter of its own, so tests that add patterns leave the process-wide
// one as it was.
class CTestFilter : public CFSFilter
{
public:
    CTestFilter() = default;
};

TEST(CFSFilterBuiltIn, excludesWhatIsNeverSynchronised)
{
    CTestFilter filter;
    const struct {
        const char* path;
        bool filtered;
    } cases[] = {
        {"/Documents/.DS_Store", true},
        {"/Documents/.ds_store", true},
        {"/Documents/DS_Store", false},
        {"/.tmp$", true},
        {"/.tmp$/a.txt", true},
        {"/Projects/.tmp$", false},
        {"/PROGRA~1/setup.exe", true},
        {"/Reports/REPORT~1.DOC", true},
        {"/Reports/report~1.docx", false},
        {"/Reports/ABCDEFG~1", false},
        {"/a/b.lnk", true},
        {"/a/b.LOCK", true},
        {"/a/b.keldarine", true},
        {"/.keldarine", true},
        {"/x/.keldarine/y", true},
        {"/x/~$budget.xlsx", true},
        {"/x/.~lock.letter.odt#", true},
        {"/x/ppt3F.tmp", true},
        {"/x/Word Work File L_12.tmp", true},
        {"/x/~WRL0001.tmp", true},
        {"/x/~0123456789abcdef.~kl.tmp", true},
        {"/x/~0123456789abcdef.~kl.tmp.~kl.~part", true},
        {"/x/report.pdf.~kl.~part", true},
        {"/x/report.~kl.~part.pdf", false},
        {"/x/~$$drawing.~vsd", true},
        {"/x/~plan.idlk", true},
        {"/x/._photo.jpg", true},
        {"/x/.smbdeleteAAA04c2", true},
        {"/x/.fuse_hidden000001", true},
        {"/x/THUMBS.DB", true},
        {"/x/desktop.ini", true},
        {"/x/.directory", true},
        {"/x/Icon\r", true},
        {"/x/report.docx.sb-ab12-CD/part", true},
        {"/x/.Trash/file", true},
        {"/a\\b/c.txt", true},
        {"/", false},
        {"/Reports/2019/x.docx", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.isFiltered(CPath(QString::fromUtf8(c.path))), c.filtered) << c.path;
}

TEST(CFSFilterBuiltIn, theKernelHandsOutTheProcessWideFilter)
{
    ASSERT_NE(CKernel::sFsFilter(), nullptr);
    EXPECT_EQ(CKernel::sFsFilter(), CFSFilter::instance());
    EXPECT_TRUE(CFSFilter::exists());
    EXPECT_FALSE(CFSFilter::isDestroyed());
    EXPECT_TRUE(CKernel::sFsFilter()->isFiltered(CPath("/a/thumbs.db")));
}

TEST(CFSFilterAdding, invalidPatternsAreRefusedWithAWarning)
{
    CTestFilter filter;
    CLogCapture messages;
    EXPECT_FALSE(filter.addFilter(QStringLiteral("(")));
    EXPECT_EQ(messages.count(QStringLiteral("invalid filter expression: ( - ")), 1);
    EXPECT_EQ(messages.assertions(QStringLiteral("false")), 1);

    EXPECT_TRUE(filter.addFilter(QStringLiteral("^/only-this$")));
    EXPECT_TRUE(filter.addFilter(QStringLiteral("^/only-this$")));  // a duplicate is fine
    EXPECT_TRUE(filter.isFiltered(CPath("/ONLY-THIS")));
    filter.clear();
    EXPECT_FALSE(filter.isFiltered(CPath("/ONLY-THIS")));
    EXPECT_FALSE(filter.isFiltered(CPath("/x/thumbs.db")));
}

TEST(CFSFilterAdding, errorMessageNamesPatternAndReason)
{
    const QRegularExpression broken(QStringLiteral("("));
    EXPECT_EQ(errorMessage(broken),
              QStringLiteral("invalid filter expression: ( - ") + broken.errorString());
}

TEST(CFSFilterAdding, aPathNotStartingWithASlashIsStillMatched)
{
    CTestFilter filter;
    CLogCapture messages;
    EXPECT_TRUE(filter.isFiltered(CPath("rel/x.lnk")));
    EXPECT_EQ(messages.assertions(QStringLiteral("pathAndNameString.startsWith(\"/\")")), 1);
}

TEST(CFSFilterFileTest, theUsersPatternsMatchWholePaths)
{
    CTestHome home;
    // UTF-8 with a byte-order mark, a comment that looks like a pattern, a
    // blank line and one broken pattern between good ones.
    home.writeFile("keldarine.fsfilter", QByteArray("\xEF\xBB\xBF") + "*.bak\r\n/notes.txt\n  # *.txt\n   \n[abc\n/Büro/*\n");
    CTestFilter filter;
    {
        CLogCapture log(CLog::LL_Warning);
        ASSERT_TRUE(filter.loadFromFile(home.cpath("keldarine.fsfilter")));
        const QList<CCapturedRecord> warnings = log.containing(QStringLiteral("invalid filter expression: "));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().message.contains(QStringLiteral("[")));
    }
    const struct {
        const char* path;
        bool filtered;
    } cases[] = {
        {"/a/b/c.bak", true}, {"/X.BAK", true},         {"/notes.txt", true},
        {"/x/notes.txt", false}, {"/other.txt", false}, {"/büro/plan.odt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.isFiltered(CPath(QString::fromUtf8(c.path))), c.filtered) << c.path;

    CFSFilterFile file;
    ASSERT_TRUE(file.load(home.cpath("keldarine.fsfilter")));
    EXPECT_EQ(file.getFilter().size(), 3);
}

TEST(CFSFilterFileTest, loadingTwiceAddsNothing)
{
    CTestHome home;
    home.writeFile("f", "*.bak\n/x\n");
    CTestFilter filter;
    const int builtIn = filter.count();
    EXPECT_EQ(builtIn, 17);
    ASSERT_TRUE(filter.loadFromFile(home.cpath("f")));
    EXPECT_EQ(filter.count(), builtIn + 2);
    ASSERT_TRUE(filter.loadFromFile(home.cpath("f")));
    EXPECT_EQ(filter.count(), builtIn + 2);
}

TEST(CFSFilterFileTest, missingOrEmptyFilesAddNothing)
{
    CTestHome home;
    home.writeFile("comments", "# only a comment\n\n");
    CTestFilter filter;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(filter.loadFromFile(home.cpath("missing")));
    EXPECT_FALSE(filter.loadFromFile(home.cpath("comments")));
    EXPECT_TRUE(log.records().isEmpty());
}

} // namespace

// The filters joined into one expression answer as each of them alone, a
// pattern that refers to its own group keeps its meaning, and a path given
// as text is matched as CPath writes it.
TEST(CFSFilterAdding, joinedFiltersAndTextPathsAnswerAsEachFilterAlone)
{
    CTestFilter joined;
    // The same patterns and one that cannot be joined, so each is asked alone.
    CTestFilter alone;
    ASSERT_TRUE(alone.addFilter(QStringLiteral("\\Qnever such a path\\E")));
    CTestFilter withReference;
    ASSERT_TRUE(withReference.addFilter(QStringLiteral("^(?:.*/)?([a-z])\\1$")));
    const struct {
        const char* path;
        bool builtIn;
        bool reference;
    } cases[] = {
        {"/a/thumbs.db", true, false}, {"/a/./thumbs.db", true, false}, {"//a/b.lnk", true, false},
        {"/a//b.lnk", true, false},    {"/x/../y.lock", true, false},   {"/C:/x.lnk", true, false},
        {"/plain/file.txt", false, false}, {"/aa", false, true},        {"/ab", false, false},
        {"/a/aa", false, true},        {"/A/AA", false, true},          {"rel/x.lnk", true, false},
        {"/", false, false},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.path);
        const CPath path(text);
        EXPECT_EQ(joined.isFiltered(path), c.builtIn) << c.path;
        EXPECT_EQ(alone.isFiltered(path), c.builtIn) << c.path;
        EXPECT_EQ(withReference.isFiltered(path), c.builtIn || c.reference) << c.path;
        EXPECT_EQ(joined.isFiltered(text), c.builtIn) << c.path;
        EXPECT_EQ(withReference.isFiltered(text), c.builtIn || c.reference) << c.path;
    }
}
