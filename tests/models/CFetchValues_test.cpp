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

namespace {

// Two key types as models carry them in QVariants: one registered with its
// comparators, one left as Qt finds it.
struct CFetchTestKey
{
    int space = 0;
    QString folder;
    bool operator==(const CFetchTestKey& other) const { return space == other.space && folder == other.folder; }
    bool operator<(const CFetchTestKey& other) const
    {
        return space != other.space ? space < other.space : folder < other.folder;
    }
};
struct CFetchUnregisteredKey
{
    int space = 0;
    QString folder;
    bool operator==(const CFetchUnregisteredKey& other) const { return space == other.space && folder == other.folder; }
};

} // namespace

Q_DECLARE_METATYPE(CFetchTestKey)
Q_DECLARE_METATYPE(CFetchUnregisteredKey)

TEST(FetchValues, keyTypesCompareByValueOnceRegistered)
{
    // What a model meets without the registration: its own key is not equal
    // to itself once copied into a result.
    const QVariant plainA = QVariant::fromValue(CFetchUnregisteredKey{1, QStringLiteral("/docs")});
    EXPECT_NE(plainA, QVariant::fromValue(CFetchUnregisteredKey{1, QStringLiteral("/docs")}));

    ASSERT_TRUE(registerModelKeyType<CFetchTestKey>("CFetchTestKey"));
    ASSERT_TRUE(registerModelKeyType<CFetchTestKey>("CFetchTestKey"));
    const QVariant a = QVariant::fromValue(CFetchTestKey{1, QStringLiteral("/docs")});
    const QVariant same = QVariant::fromValue(CFetchTestKey{1, QStringLiteral("/docs")});
    const QVariant other = QVariant::fromValue(CFetchTestKey{2, QStringLiteral("/docs")});
    EXPECT_EQ(a, same);
    EXPECT_NE(a, other);

    CFetchRequest request(CFetchInfo::FullFetch);
    request.setKey(a);
    CFetchRequest repeat(CFetchInfo::FullFetch);
    repeat.setKey(same);
    EXPECT_EQ(request, repeat);

    // Keys of a QMap<QVariant, ...> are found by value.
    QMap<QVariant, int> byKey;
    byKey.insert(other, 2);
    byKey.insert(a, 1);
    EXPECT_EQ(byKey.value(same, -1), 1);
    EXPECT_EQ(byKey.firstKey(), a);
}
