// The transfer rows as the fetcher collects them from the real transfer
// manager, fully and for groups opened or closed.
#include "models/CTransferModelDataFetcher.h"

#include "support/CLogCapture.h"

#include "support/CTransferRowWorld.h"

#include <gtest/gtest.h>

namespace {

using TW = CTransferRowWorld;
using FetchKey = CTransferActivityFetchKey;
constexpr auto kFetchUp = CTransferTypes::Upload;
constexpr auto kFetchDown = CTransferTypes::Download;

CFetchResult fetchTransferRows(const FetchKey& key, const QList<CTransferActivityPartialFetchID>& partial = {},
                               bool isPartial = false)
{
    CFetchRequest request(isPartial ? CFetchInfo::PartialFetch : CFetchInfo::FullFetch);
    request.setKey(QVariant::fromValue(key));
    if (isPartial) {
        QList<QVariant> ids;
        for (const CTransferActivityPartialFetchID& id : partial)
            ids << QVariant::fromValue(id);
        ids << QVariant() << QVariant(42);
        request.setPartialFetchIDs(ids);
    }
    CTransferModelDataFetcher fetcher;
    return fetcher.fetch(request);
}

QStringList fetchedRowIDs(const CModelDataList& rows)
{
    QStringList ids;
    for (const CModelData& row : rows)
        ids << row.value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>().toString();
    return ids;
}

// Partial result as "ID:open" for a row, "ID:gone" for an empty one.
QStringList fetchedChanges(const QMap<QVariant, CModelData>& rows)
{
    QStringList out;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        out << it.key().value<CTransferActivityID>().toString() + QLatin1Char(':') +
                   (it.value().isEmpty() ? QStringLiteral("gone")
                                         : QString::number(it.value().value(CTransferListRoles::IsOpen).toBool()));
    return out;
}

} // namespace

TEST(TransferRowsTest, fullFetchesCoverTheKeysSpacesWithTheOpenGroupsDetails)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11, 12}));
    ASSERT_TRUE(TW::queueDownload(2, 5, 'b', {21}));
    TW::load();
    const QString up3 = TW::group(kFetchUp, 3).toString();
    const QString down5 = TW::group(kFetchDown, 5).toString();

    const struct
    {
        const char* name;
        FetchKey key;
        QStringList expected;
    } cases[] = {
        {"all Spaces but the archived one", FetchKey(FetchKey::GlobalFetch, 0, {}), {up3}},
        {"an open group brings its details after all groups",
         FetchKey(FetchKey::GlobalFetch, 0, {TW::group(kFetchUp, 3)}),
         {up3, TW::detail(kFetchUp, 3, 'a', 1, 11).toString(), TW::detail(kFetchUp, 3, 'a', 1, 12).toString()}},
        {"a listed group without transfers adds nothing",
         FetchKey(FetchKey::GlobalFetch, 0, {TW::group(kFetchDown, 4)}), {up3}},
        {"one archived Space", FetchKey(FetchKey::SingleSpaceFetch, 5, {}), {down5}},
        {"Space 0 alone", FetchKey(FetchKey::SingleSpaceFetch, 0, {}), {}},
    };
    for (const auto& c : cases) {
        const CFetchResult result = fetchTransferRows(c.key);
        ASSERT_TRUE(result.isValid()) << c.name;
        EXPECT_EQ(fetchedRowIDs(result.fullFetchResult()), c.expected) << c.name;
    }
    const CModelDataList open = fetchTransferRows(FetchKey(FetchKey::GlobalFetch, 0, {TW::group(kFetchUp, 3)}))
                                    .fullFetchResult();
    EXPECT_TRUE(open.value(0).value(CTransferListRoles::IsOpen).toBool());
    // The manager's open groups are set only during a fetch.
    EXPECT_FALSE(CTransferManager::instance()->detailsRequested(TW::group(kFetchUp, 3)));
}

TEST(TransferRowsTest, partialFetchesOpenAndCloseGroupsTheLaterRequestDeciding)
{
    TW world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11, 12}));
    TW::load();
    const CTransferActivityID group = TW::group(kFetchUp, 3);
    const QString d11 = TW::detail(kFetchUp, 3, 'a', 1, 11).toString();
    const QString d12 = TW::detail(kFetchUp, 3, 'a', 1, 12).toString();
    const FetchKey key(FetchKey::GlobalFetch, 0, {});

    const CFetchResult opened = fetchTransferRows(key, {{group, false}, {group, true}}, true);
    EXPECT_EQ(fetchedChanges(opened.partialFetchResult()),
              (QStringList{group.toString() + ":1", d11 + ":0", d12 + ":0"}));
    const CFetchResult closed = fetchTransferRows(key, {{group, true}, {group, false}}, true);
    EXPECT_EQ(fetchedChanges(closed.partialFetchResult()),
              (QStringList{group.toString() + ":0", d11 + ":gone", d12 + ":gone"}));

    // The last transfer has just finished: the group row goes too.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferout")));
    TW::load();
    const CFetchResult finished = fetchTransferRows(key, {{group, false}}, true);
    EXPECT_EQ(fetchedChanges(finished.partialFetchResult()), QStringList{group.toString() + ":gone"});
}

TEST(TransferRowsTest, requestsItCannotServeGiveAResultNoModelApplies)
{
    CTransferModelDataFetcher fetcher;
    CLogCapture log;
    EXPECT_FALSE(fetcher.fetch(CFetchRequest()).isValid());
    EXPECT_EQ(log.assertions("fetchRequest.fetchType() != CFetchInfo::Invalid"), 1);
    for (const QVariant& key : {QVariant(), QVariant(QStringLiteral("key"))}) {
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(key);
        EXPECT_FALSE(fetcher.fetch(request).isValid());
    }
    EXPECT_EQ(log.assertions("key.isValid() && key.canConvert<CTransferActivityFetchKey>()"), 2);
}
