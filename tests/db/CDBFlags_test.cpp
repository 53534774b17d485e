#include "db/CDBFlags.h"
#include "db/CDBLogFlags.h"

#include "DBTestHelpers.h"

#include <gtest/gtest.h>

namespace {

QSet<unsigned int> setOf(const QString& list)
{
    QSet<unsigned int> result;
    if (list.isEmpty())
        return result;
    for (const QString& part : list.split(QLatin1Char(','))) {
        bool ok = false;
        result.insert(part.toUInt(&ok));
        EXPECT_TRUE(ok) << part.toStdString();
    }
    return result;
}

QSet<unsigned int> range(unsigned int from, unsigned int to)
{
    QSet<unsigned int> result;
    for (unsigned int v = from; v <= to; ++v)
        result.insert(v);
    return result;
}

} // namespace

TEST(CDBFlags, maximaComeFromTheMetaEnumerations)
{
    EXPECT_EQ(CDBFileFlag::maxValue(), 511u);
    EXPECT_EQ(CDBVersionFlag::maxValue(), 511u);
    EXPECT_EQ(CDBCommentFlag::maxValue(), 1u);
    EXPECT_EQ(CDBTransferLoadFlag::maxValue(), 3u);
    EXPECT_EQ(CDBTransferOutFlag::maxValue(), 3u);
    EXPECT_EQ(CDBInboxFlag::maxValue(), 1u);
    EXPECT_EQ(CDBHostFlag::maxValue(), 55u);
    EXPECT_EQ(CDBLogFlags::maxValue(), 63u);
    EXPECT_EQ(maxFlagsValue<CDBFileFlag>("Flag"), 511u);
}

TEST(CDBFlags, fileFiltersListEveryOrOnlyValidCombinations)
{
    const CDBFileFlag flags;
    EXPECT_EQ(setOf(flags.getFlagFilter(CDBFileFlag::FF_All, false)), range(0, 511));

    const QSet<unsigned int> valid = setOf(flags.getFlagFilter(CDBFileFlag::FF_All, true));
    EXPECT_EQ(valid.size(), 144);
    int directories = 0;
    for (unsigned int v : valid)
        directories += (v & CDBFileFlag::Directory) ? 1 : 0;
    EXPECT_EQ(directories, 72);

    // A file (no folder) is only ever valid when visible.
    for (unsigned int v : setOf(flags.getFlagFilter(CDBFileFlag::FF_Files, true)))
        EXPECT_TRUE(v & CDBFileFlag::Visible) << v;
    EXPECT_TRUE(setOf(flags.getFlagFilter(CDBFileFlag::FF_Files, true)).contains(4));
}

TEST(CDBFlags, namedFiltersAsTable)
{
    struct Case {
        const char* name;
        QString list;
        QSet<unsigned int> expected;
    };
    const Case cases[] = {
        {"TLF_All valid", CDBTransferLoadFlag().getFlagFilter(CDBTransferLoadFlag::TLF_All, true), {1, 2, 3}},
        {"TLF_All", CDBTransferLoadFlag().getFlagFilter(CDBTransferLoadFlag::TLF_All, false), {0, 1, 2, 3}},
        {"TLF_NotUserDelayed valid", CDBTransferLoadFlag().getFlagFilter(CDBTransferLoadFlag::TLF_NotUserDelayed, true),
         {1}},
        {"TLF_NotUserDelayed", CDBTransferLoadFlag().getFlagFilter(CDBTransferLoadFlag::TLF_NotUserDelayed, false),
         {0, 1}},
        {"HF_All", CDBHostFlag().getFlagFilter(CDBHostFlag::HF_All, false), range(0, 55)},
        {"comments", CDBCommentFlag().getFlagFilter(CDBCommentFlag::Flags(), CDBCommentFlag::Flags(), true), {0, 1}},
        {"TOF_NeitherDelayed", CDBTransferOutFlag().getFlagFilter(CDBTransferOutFlag::TOF_NeitherDelayed, false), {0}},
        {"IBF_NotDeleted", CDBInboxFlag().getFlagFilter(CDBInboxFlag::IBF_NotDeleted, false), {0}},
        {"FF_Conflicts union", CDBFileFlag().getFlagFilter(CDBFileFlag::FF_Conflicts, false),
         CDBFileFlag().getFlagFilterInts(CDBFileFlag::VersionConflict, CDBFileFlag::Flags(), false)
             .unite(CDBFileFlag().getFlagFilterInts(CDBFileFlag::NameConflict, CDBFileFlag::Flags(), false))},
        {"VF_PinnedNotArchivedNotDeleted union",
         CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_PinnedNotArchivedNotDeleted, false),
         CDBVersionFlag()
             .getFlagFilterInts(CDBVersionFlag::TemporaryPinned,
                                CDBVersionFlag::Deleted | CDBVersionFlag::OfflineArchived |
                                    CDBVersionFlag::DeleteInProgress,
                                false)
             .unite(CDBVersionFlag().getFlagFilterInts(CDBVersionFlag::VersionOfflineAvailable,
                                                       CDBVersionFlag::Deleted | CDBVersionFlag::OfflineArchived |
                                                           CDBVersionFlag::DeleteInProgress,
                                                       false))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setOf(c.list), c.expected) << c.name;
}

TEST(CDBFlags, conflictsOrInvalidNotTrashedNeedVisibleAndOneProblem)
{
    for (unsigned int v : setOf(CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleConflictsOrInvalidNotTrashed, false))) {
        EXPECT_TRUE(v & CDBFileFlag::Visible) << v;
        EXPECT_FALSE(v & CDBFileFlag::Trashed) << v;
        EXPECT_TRUE(v & (CDBFileFlag::InvalidPathName | CDBFileFlag::VersionConflict | CDBFileFlag::NameConflict)) << v;
    }
}

TEST(CDBFlags, logFlagsRejectLocalAndRemoteTogether)
{
    const CDBLogFlags flags;
    EXPECT_FALSE(flags.isValid(34u));
    EXPECT_TRUE(flags.isValid(CDBLogFlags::LogFlags(CDBLogFlags::LF_Local | CDBLogFlags::LF_Synchronized)));
    const QString list = flags.flagCombinationString(0, 34, CDBLogFlags::maxValue(), true, QStringLiteral(","));
    EXPECT_EQ(setOf(list), (QSet<unsigned int>{0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29}));
}

TEST(CDBFlags, overlappingSelectionIsEmptyAndRepeatsAreStable)
{
    const CDBFileFlag flags;
    EXPECT_TRUE(flags.getFlagFilter(CDBFileFlag::Trashed, CDBFileFlag::Trashed, false).isEmpty());
    EXPECT_EQ(setOf(flags.getFlagFilter(CDBFileFlag::FF_Visible, true)),
              setOf(flags.getFlagFilter(CDBFileFlag::FF_Visible, true)));
}

TEST(CDBFlags, unknownFilterLogsAssertionAndGivesEmptyText)
{
    CLogCapture log;
    EXPECT_TRUE(CDBFileFlag().getFlagFilter(static_cast<CDBFileFlag::Filter>(99), false).isEmpty());
    EXPECT_TRUE(logged(log, QStringLiteral("ASSERT: \"false\"")));
}

// A row's flags tested one by one pass exactly the values the filter's list
// in a statement holds, for every named file filter, with and without the
// validity check, up to a value beyond the greatest.
TEST(CDBFlags, aValueMatchesAFileFilterExactlyWhenItsListHoldsIt)
{
    const CDBFileFlag flags;
    for (int filter = CDBFileFlag::FF_Directories; filter <= CDBFileFlag::FF_OfflineAvailableValidFiles; ++filter) {
        for (const bool validOnly : {false, true}) {
            const auto named = static_cast<CDBFileFlag::Filter>(filter);
            const QSet<unsigned int> listed = setOf(flags.getFlagFilter(named, validOnly));
            for (unsigned int v = 0; v <= CDBFileFlag::maxValue() + 1; ++v)
                ASSERT_EQ(flags.matchesFilter(named, v, validOnly), listed.contains(v))
                    << "filter " << filter << " valid only " << validOnly << " value " << v;
        }
    }
}
