// The activity fetch key and partial IDs as the framework meets them: inside
// QVariants, compared through the registered comparators.
#include "models/CActivityFetchKey.h"
#include "models/CFetchKeyMetaTypes.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

CActivityFetchKey activityKeyAt(qint64 maxMs)
{
    CActivityFetchKey key;
    key.fetchMode = CActivityFetchKey::SingleSpaceFetch;
    key.spaceID = 3;
    key.minDateTime = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    key.maxDateTime = QDateTime::fromMSecsSinceEpoch(maxMs, Qt::UTC);
    return key;
}

const CActivityID kKeyGroupA(CDBLogType::LT_FileAdded, 3, 2460000, 1, 2);
const CActivityID kKeyGroupB(CDBLogType::LT_FileAdded, 3, 2460001, 1, 2);

} // namespace

TEST(CActivityFetchKey, comparesInsideVariantsAsTheFrameworkNeeds)
{
    registerFetchKeyMetaTypes();
    const qint64 t = 1700000100000;

    CActivityFetchKey openAB = activityKeyAt(t);
    openAB.idsToFetchDetails = {kKeyGroupA, kKeyGroupB};
    CActivityFetchKey openBA = activityKeyAt(t);
    openBA.idsToFetchDetails = {kKeyGroupB, kKeyGroupA};

    CActivityFetchKey address1User9;
    address1User9.addressID = 1;
    address1User9.userID = 9;
    CActivityFetchKey address2User0;
    address2User0.addressID = 2;

    struct Case
    {
        const char* what;
        CActivityFetchKey a;
        CActivityFetchKey b;
        bool equal;
        bool aLess;
        bool bLess;
    } cases[] = {
        {"400 ms apart", activityKeyAt(t), activityKeyAt(t + 400), true, true, false},
        {"499 ms apart", activityKeyAt(t + 499), activityKeyAt(t), true, false, true},
        {"500 ms apart", activityKeyAt(t), activityKeyAt(t + 500), false, true, false},
        {"open groups in another order", openAB, openBA, false, false, false},
        {"address before user", address1User9, address2User0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant a = QVariant::fromValue(c.a);
        const QVariant b = QVariant::fromValue(c.b);
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a < c.b, c.aLess);
        EXPECT_EQ(c.b < c.a, c.bLess);
    }
}

TEST(CActivityFetchKey, defaultKeyTextEndsWithNoOpenGroups)
{
    const QString text = CActivityFetchKey().toString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("idsToFetchDetailsCount: 0"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("minDateTime:  maxDateTime:  "))) << qPrintable(text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("fetchMode: 0 spaceID: 0 userID: 0"))) << qPrintable(text);
}

TEST(CActivityPartialFetchID, distinctIDsStayDistinctKeysOfAVariantMap)
{
    registerFetchKeyMetaTypes();
    CActivityPartialFetchID::registerMetaType();
    const CActivityPartialFetchID closedA(kKeyGroupA, false);
    const CActivityPartialFetchID openA(kKeyGroupA, true);
    const CActivityPartialFetchID openB(kKeyGroupB, true);

    EXPECT_TRUE(closedA < openA);
    EXPECT_FALSE(openA < closedA);
    EXPECT_NE(QVariant::fromValue(closedA), QVariant::fromValue(openA));
    EXPECT_EQ(QVariant::fromValue(openA), QVariant::fromValue(CActivityPartialFetchID(kKeyGroupA.detail(0), true)));

    QMap<QVariant, int> byID;
    for (const CActivityPartialFetchID& id : {closedA, openA, openB, openA})
        byID[QVariant::fromValue(id)]++;
    ASSERT_EQ(byID.size(), 3);
    EXPECT_EQ(byID.value(QVariant::fromValue(openA)), 2);
}
