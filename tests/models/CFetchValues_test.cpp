#include "models/CModelDataFetcher.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

namespace {

CFetchRequest fetchValuesPartial(const QVariant& key, const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    request.setKey(key);
    request.setPartialFetchIDs(ids);
    return request;
}

} // namespace

TEST(FetchValues, validityFollowsTheFetchType)
{
    EXPECT_FALSE(CFetchRequest().isValid());
    EXPECT_FALSE(CFetchResult().isValid());
    EXPECT_TRUE(CFetchRequest(CFetchInfo::FullFetch).isValid());
    EXPECT_TRUE(CFetchResult(CFetchInfo::PartialFetch).isValid());
}

TEST(FetchValues, partialRequestsCompareTheirIDsInOrder)
{
    const CFetchRequest a = fetchValuesPartial(7, {1, 2, 3});
    EXPECT_EQ(a, fetchValuesPartial(7, {1, 2, 3}));
    EXPECT_NE(a, fetchValuesPartial(7, {3, 2, 1}));
    EXPECT_NE(a, fetchValuesPartial(8, {1, 2, 3}));
    EXPECT_NE(a, fetchValuesPartial(7, {1, 2}));
}

TEST(FetchValues, resultsDifferingOnlyInPropertiesAreEqual)
{
    CFetchResult a(CFetchInfo::FullFetch);
    a.setKey(QStringLiteral("k"));
    a.setFullFetchResult({CModelData{{5, 1}, {6, QStringLiteral("one")}}});
    CFetchResult b = a;
    b.setFetchResultProperty(1, true);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.fetchResultProperty(1).toBool());
    EXPECT_FALSE(b.fetchResultProperty(2).isValid());

    // Rows compare as whole maps.
    b.setFullFetchResult({CModelData{{5, 1}, {6, QStringLiteral("One")}}});
    EXPECT_NE(a, b);
}

TEST(FetchValues, aResultBuiltFromARequestMatchesIt)
{
    const CFetchRequest request = fetchValuesPartial(QStringLiteral("folder"), {4});
    const CFetchResult result(request);
    EXPECT_EQ(result.fetchType(), CFetchInfo::PartialFetch);
    EXPECT_EQ(result.key(), request.key());
    EXPECT_EQ(result, CFetchResult(static_cast<const CFetchInfo&>(request)));
}

TEST(FetchValues, accessOutsideTheFetchTypeIsReportedAndCarriedOut)
{
    CLogCapture log;
    CFetchRequest request(CFetchInfo::FullFetch);
    request.setPartialFetchIDs({1, 2});
    EXPECT_EQ(request.partialFetchIDs(), (QList<QVariant>{1, 2}));
    EXPECT_EQ(log.assertions(QStringLiteral("fetchType() == PartialFetch")), 2);

    CFetchResult result(CFetchInfo::PartialFetch);
    result.setFullFetchResult({CModelData{{5, 1}}});
    EXPECT_EQ(result.fullFetchResult().size(), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("fetchType() == FullFetch")), 2);
}

TEST(FetchValues, partialRequestPrintsKeyAndIDs)
{
    QString text;
    QDebug(&text).nospace() << fetchValuesPartial(QStringLiteral("k"), {1, 2});
    EXPECT_EQ(text, QStringLiteral("CFetchRequest(QVariant(QString, \"k\"),(QVariant(int, 1), QVariant(int, 2)))"));
}
