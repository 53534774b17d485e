// The rows of the read-confirmation list as the fetcher computes them from a
// real database: group rows under the key's filters, the versions of open
// groups, the texts of each mode, searches, and partial fetches that answer
// only for the groups asked for.
#include "models/CReadConfirmationModelDataFetcher.h"

#include "support/CTestStatementTrace.h"

#include "CReadConfirmationWorld.h"

#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RcList = CReadConfirmationListModel;

using namespace rcworld;

class ReadConfirmationFetcherTest : public ReadConfirmationWorldTest
{
protected:
    static CReadConfirmationID group(quint32 file, quint32 user)
    {
        return CReadConfirmationID(file, user, QString(), QString());
    }
    static CReadConfirmationFetchKey key(RcList::Mode mode, RcList::Filter filter, const QList<CReadConfirmationID>& open = {},
                                         quint32 user = 0, quint32 file = 0, const QString& folder = QString(),
                                         const QString& search = QString(), bool trash = false)
    {
        return CReadConfirmationFetchKey(mode, kRcSpace, user, file, folder, trash, search, filter, open);
    }
    static CFetchResult fetch(const CReadConfirmationFetchKey& fetchKey)
    {
        CReadConfirmationModelDataFetcher fetcher;
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(QVariant::fromValue(fetchKey));
        return fetcher.fetch(request);
    }
    static CFetchResult fetchPartial(const CReadConfirmationFetchKey& fetchKey, const QList<QVariant>& ids)
    {
        CReadConfirmationModelDataFetcher fetcher;
        CFetchRequest request(CFetchInfo::PartialFetch);
        request.setKey(QVariant::fromValue(fetchKey));
        request.setPartialFetchIDs(ids);
        return fetcher.fetch(request);
    }
    static CReadConfirmationID idOf(const CModelData& row)
    {
        return row.value(RcList::ReadConfirmationID).value<CReadConfirmationID>();
    }
    // "file:user" of the group rows, "file:user:versionNo" of the detail rows.
    static QSet<QString> pairs(const CModelDataList& rows)
    {
        QSet<QString> result;
        for (const CModelData& row : rows) {
            const CReadConfirmationID id = idOf(row);
            result.insert(id.isGroup() ? QStringLiteral("%1:%2").arg(id.fileID()).arg(id.userID())
                                       : QStringLiteral("%1:%2:%3").arg(id.fileID()).arg(id.userID()).arg(id.versionNo()));
        }
        return result;
    }
    static CModelData rowOf(const CModelDataList& rows, quint32 file, quint32 user, quint32 versionNo = 0)
    {
        for (const CModelData& row : rows) {
            const CReadConfirmationID id = idOf(row);
            if (id.fileID() == file && id.userID() == user && id.versionNo() == versionNo)
                return row;
        }
        return CModelData();
    }

};

} // namespace

TEST_F(ReadConfirmationFetcherTest, aGroupShowsItsNewestVersionThatPassesTheConfirmationFilter)
{
    struct Case
    {
        RcList::Filter filter;
        QString subMessage;
        bool confirmed;
        uint detailCount;
    };
    const Case cases[] = {
        {RcList::ConfirmedFilter, QStringLiteral("Version: 3"), true, 2},
        {RcList::UnconfirmedFilter, QStringLiteral("Version: 4"), false, 1},
        {RcList::AllFilter, QStringLiteral("Version: 4"), false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const CFetchResult result = fetch(key(RcList::Space, c.filter));
        ASSERT_EQ(result.fetchType(), CFetchInfo::FullFetch);
        const CModelData row = rowOf(result.fullFetchResult(), 6, kRcBob);
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value(RcList::Message).toString(), QStringLiteral("bob"));
        EXPECT_EQ(row.value(RcList::SectionString).toString(), QStringLiteral("/docs/b.txt"));
        EXPECT_EQ(row.value(RcList::SubMessage).toString(), c.subMessage);
        EXPECT_EQ(row.value(RcList::Confirmed).toBool(), c.confirmed);
        EXPECT_EQ(row.value(RcList::Timestamp).toDateTime().isValid(), c.confirmed);
        EXPECT_EQ(row.value(RcList::DateTimeString).toString().isNull(), !c.confirmed);
        EXPECT_EQ(row.value(RcList::DetailCount).toUInt(), c.detailCount);
        EXPECT_FALSE(row.value(RcList::IsDetail).toBool());
    }
    // Only active members of live files, trashed files only in the trash.
    EXPECT_EQ(pairs(fetch(key(RcList::Space, RcList::AllFilter)).fullFetchResult()),
              (QSet<QString>{"5:20", "5:21", "6:20", "6:21", "7:20", "7:21", "9:20", "9:21"}));
    EXPECT_EQ(pairs(fetch(key(RcList::Space, RcList::AllFilter, {}, 0, 0, QString(), QString(), true)).fullFetchResult()),
              (QSet<QString>{"8:20", "8:21"}));
    const CModelData confirmed = rowOf(fetch(key(RcList::Space, RcList::ConfirmedFilter)).fullFetchResult(), 6, kRcBob);
    EXPECT_EQ(confirmed.value(RcList::Timestamp).toDateTime(), QDateTime::fromMSecsSinceEpoch(qint64(1.7e12) + 1000, Qt::UTC));
}

TEST_F(ReadConfirmationFetcherTest, aFullFetchBringsTheVersionsOfOpenPairsOnlyInTwoStatements)
{
    const QList<CReadConfirmationID> open{group(9, kRcAlice), group(6, kRcBob)};
    fetch(key(RcList::Space, RcList::AllFilter, open)); // members read once
    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());
    const CModelDataList rows = fetch(key(RcList::Space, RcList::AllFilter, open)).fullFetchResult();
    EXPECT_LE(trace.statements().size(), 2) << trace.statements().join('\n').toStdString();

    // The statement pairs files 6 and 9 with alice and bob; the versions of
    // the pairs nobody opened do not belong to the list.
    const QSet<QString> all = pairs(rows);
    EXPECT_TRUE(all.contains("9:20:5") && all.contains("9:20:6") && all.contains("9:20:7"));
    EXPECT_TRUE(all.contains("6:21:2") && all.contains("6:21:3") && all.contains("6:21:4"));
    EXPECT_EQ(all.size(), 8 + 6);

    // Unnumbered versions count on from the file's highest number, in the
    // order of their IDs.
    const CModelData v7 = rowOf(rows, 9, kRcAlice, 7);
    EXPECT_EQ(idOf(v7).versionID(), 92u);
    EXPECT_EQ(v7.value(RcList::Message).toString(), QStringLiteral("Version: 7"));
    EXPECT_TRUE(v7.value(RcList::IsDetail).toBool());
    EXPECT_FALSE(v7.value(RcList::IsOpen).toBool());
    EXPECT_EQ(v7.value(RcList::DetailCount).toUInt(), 0u);
    EXPECT_TRUE(v7.value(RcList::SubMessage).toString().isNull());
    EXPECT_EQ(idOf(rowOf(rows, 9, kRcAlice, 6)).versionID(), 91u);
    EXPECT_TRUE(rowOf(rows, 9, kRcAlice).value(RcList::IsOpen).toBool());
    EXPECT_FALSE(rowOf(rows, 9, kRcBob).value(RcList::IsOpen).toBool());
    // Detail rows follow every group row.
    int lastGroup = -1, firstDetail = rows.size();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).value(RcList::IsDetail).toBool())
            firstDetail = qMin(firstDetail, i);
        else
            lastGroup = i;
    }
    EXPECT_LT(lastGroup, firstDetail);

    // An open group the filters leave out brings no versions: b.txt has no
    // confirmation of alice.
    EXPECT_EQ(pairs(fetch(key(RcList::Space, RcList::ConfirmedFilter, {group(6, kRcAlice), group(6, kRcBob)})).fullFetchResult()),
              (QSet<QString>{"6:21", "7:20", "6:21:2", "6:21:3"}));
}

TEST_F(ReadConfirmationFetcherTest, eachModeSelectsItsFilesAndWritesItsSectionAndMessage)
{
    struct Case
    {
        const char* name;
        CReadConfirmationFetchKey key;
        QSet<QString> pairs;
        quint32 file, user;
        QString section, message;
    };
    const Case cases[] = {
        {"member", key(RcList::Member, RcList::AllFilter, {}, kRcBob), {"5:21", "6:21", "7:21", "9:21"}, 6, kRcBob,
         QStringLiteral("/docs"), QStringLiteral("b.txt")},
        {"folder with subfolders", key(RcList::Folder, RcList::AllFilter, {}, 0, 0, QStringLiteral("/docs")),
         {"6:20", "6:21", "7:20", "7:21"}, 7, kRcAlice, QStringLiteral("sub/c.txt"), QStringLiteral("alice")},
        {"folder alone", key(RcList::FolderAnonymous, RcList::AllFilter, {}, kRcAlice, 0, QStringLiteral("/docs")), {"6:20"},
         6, kRcAlice, QStringLiteral("b.txt"), QStringLiteral("alice")},
        {"file", key(RcList::File, RcList::AllFilter, {}, 0, 9), {"9:20", "9:21"}, 9, kRcBob, QStringLiteral("/n.txt"),
         QStringLiteral("bob")},
        {"own file", key(RcList::FileAnonymous, RcList::AllFilter, {}, kRcAlice, 9), {"9:20"}, 9, kRcAlice,
         QStringLiteral("/n.txt"), QStringLiteral("alice")},
        {"own Space", key(RcList::SpaceAnonymous, RcList::ConfirmedFilter, {}, kRcAlice), {"7:20"}, 7, kRcAlice,
         QStringLiteral("/docs/sub/c.txt"), QStringLiteral("alice")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CModelDataList rows = fetch(c.key).fullFetchResult();
        EXPECT_EQ(pairs(rows), c.pairs);
        const CModelData row = rowOf(rows, c.file, c.user);
        EXPECT_EQ(row.value(RcList::SectionString).toString(), c.section);
        EXPECT_EQ(row.value(RcList::Message).toString(), c.message);
    }
}

TEST_F(ReadConfirmationFetcherTest, searchesMatchFileNamesOrMemberNames)
{
    // A single file searched by a name no member has: nothing, no statement.
    fetch(key(RcList::File, RcList::AllFilter, {}, 0, 9));
    CTestStatementTrace trace;
    const CFetchResult none = fetch(key(RcList::File, RcList::AllFilter, {}, 0, 9, QString(), QStringLiteral("zed")));
    EXPECT_EQ(none.fetchType(), CFetchInfo::FullFetch);
    EXPECT_TRUE(none.fullFetchResult().isEmpty());
    EXPECT_TRUE(trace.statements().isEmpty()) << trace.statements().join('\n').toStdString();

    EXPECT_EQ(pairs(fetch(key(RcList::File, RcList::AllFilter, {}, 0, 9, QString(), QStringLiteral("BO"))).fullFetchResult()),
              (QSet<QString>{"9:21"}));
    // In the Space: b.txt by its name (case ignored) and every group of bob.
    EXPECT_EQ(pairs(fetch(key(RcList::Space, RcList::AllFilter, {}, 0, 0, QString(), QStringLiteral("B"))).fullFetchResult()),
              (QSet<QString>{"5:21", "6:20", "6:21", "7:21", "9:21"}));
    // LIKE wildcards in the term match themselves only.
    EXPECT_TRUE(fetch(key(RcList::Space, RcList::AllFilter, {}, 0, 0, QString(), QStringLiteral("%"))).fullFetchResult().isEmpty());
}

TEST_F(ReadConfirmationFetcherTest, aPartialFetchAnswersForTheGroupsAskedForUnderTheListsFilters)
{
    const auto ask = [](quint32 file, quint32 user, bool open) {
        return QVariant::fromValue(CReadConfirmationPartialFetchID(group(file, user), open));
    };
    const auto keysOf = [](const QMap<QVariant, CModelData>& rows) {
        QMap<QString, bool> result; // pair -> row present (false: empty row)
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const CReadConfirmationID id = it.key().value<CReadConfirmationID>();
            const QString name = id.isGroup() ? QStringLiteral("%1:%2").arg(id.fileID()).arg(id.userID())
                                              : QStringLiteral("%1:%2:%3").arg(id.fileID()).arg(id.userID()).arg(id.versionNo());
            result.insert(name, !it.value().isEmpty());
        }
        return result;
    };
    struct Case
    {
        const char* name;
        CReadConfirmationFetchKey key;
        QList<QVariant> ids;
        QMap<QString, bool> rows;
    };
    const Case cases[] = {
        // Files 6 and 9 with bob and alice: the crossed pairs are not asked for.
        {"open one, close another",
         key(RcList::Space, RcList::AllFilter),
         {ask(6, kRcBob, true), ask(9, kRcAlice, false)},
         {{"6:21", true}, {"6:21:2", true}, {"6:21:3", true}, {"6:21:4", true},
          {"9:20", true}, {"9:20:5", false}, {"9:20:6", false}, {"9:20:7", false}}},
        // The last word on a group counts.
        {"opened then closed", key(RcList::Space, RcList::AllFilter), {ask(5, kRcBob, true), ask(5, kRcBob, false)},
         {{"5:21", true}, {"5:21:1", false}}},
        // The confirmation filter of the list holds for the versions.
        {"confirmed only", key(RcList::Space, RcList::ConfirmedFilter), {ask(6, kRcBob, true)},
         {{"6:21", true}, {"6:21:2", true}, {"6:21:3", true}, {"6:21:4", false}}},
        // A trashed file's group in the live list goes, with its versions.
        {"trashed in a live list", key(RcList::Space, RcList::AllFilter), {ask(8, kRcBob, true)},
         {{"8:21", false}, {"8:21:1", false}}},
        // A file outside the folder on view goes too.
        {"outside the folder", key(RcList::Folder, RcList::AllFilter, {}, 0, 0, QStringLiteral("/docs")), {ask(5, kRcBob, true)},
         {{"5:21", false}, {"5:21:1", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFetchResult result = fetchPartial(c.key, c.ids);
        ASSERT_EQ(result.fetchType(), CFetchInfo::PartialFetch);
        EXPECT_EQ(keysOf(result.partialFetchResult()), c.rows);
    }
    const CModelData opened = fetchPartial(key(RcList::Space, RcList::AllFilter), {ask(6, kRcBob, true)})
                                  .partialFetchResult()
                                  .value(QVariant::fromValue(group(6, kRcBob)));
    EXPECT_TRUE(opened.value(RcList::IsOpen).toBool());
    EXPECT_FALSE(opened.value(RcList::IsOpenRequested).toBool());

    // IDs of another kind ask for nothing: no statement, no rows.
    CTestStatementTrace trace;
    const CFetchResult empty = fetchPartial(key(RcList::Space, RcList::AllFilter), {QVariant(5), QVariant()});
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.partialFetchResult().isEmpty());
    EXPECT_TRUE(trace.startingWith(QStringLiteral("SELECT r.")).isEmpty());
}

TEST_F(ReadConfirmationFetcherTest, requestsWithoutAUsableKeyGiveNothing)
{
    CReadConfirmationModelDataFetcher fetcher;
    EXPECT_FALSE(fetcher.fetch(CFetchRequest()).isValid());
    CFetchRequest noKey(CFetchInfo::FullFetch);
    EXPECT_FALSE(fetcher.fetch(noKey).isValid());
    noKey.setKey(QVariant(QStringLiteral("12")));
    EXPECT_FALSE(fetcher.fetch(noKey).isValid());
    const CFetchResult noSpace =
        fetch(CReadConfirmationFetchKey(RcList::Space, 0, 0, 0, QString(), false, QString(), RcList::AllFilter, {}));
    EXPECT_TRUE(noSpace.fullFetchResult().isEmpty());
}
