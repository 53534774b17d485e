// The fixed order of the transfer list's rows: a strict weak order over
// rows of Spaces that share a name, and the list it gives.
#include "transfer/CTransferManager.h"
#include "transfer/CTransferListRoles.h"

#include "support/CLogCapture.h"

#include <QMap>
#include <QVariant>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace {

using ListRow = QMap<int, QVariant>;
using OrderRoles = CTransferListRoles;

ListRow listOrderRow(CTransferTypes::Direction direction, unsigned int spaceID, const QString& spaceName,
                     unsigned int transferID = 0, float progress = 0.0f, bool paused = false)
{
    const QByteArray globalID = transferID ? QByteArray("G") + QByteArray::number(transferID) : QByteArray();
    ListRow row;
    const CTransferActivityID id(direction, spaceID, globalID, transferID, transferID ? transferID + 100 : 0);
    row.insert(OrderRoles::TransferActivityID, QVariant::fromValue(id));
    row.insert(OrderRoles::SpaceName, spaceName);
    row.insert(OrderRoles::TransferProgress, progress);
    row.insert(OrderRoles::IsPaused, paused);
    return row;
}

bool listOrderLess(const ListRow& a, const ListRow& b)
{
    return CTransferManager::comparator(a, b, 9, Qt::DescendingOrder);
}

QString listOrderName(const ListRow& row)
{
    return row.value(OrderRoles::TransferActivityID).value<CTransferActivityID>().toString();
}

// Two Spaces named "Docs" (7 and 3) with open groups in both directions,
// Spaces "x 10" and "x 2", and details that differ in pause and progress.
QList<ListRow> listOrderRows()
{
    const auto up = CTransferTypes::Upload;
    const auto down = CTransferTypes::Download;
    return {listOrderRow(up, 7, "Docs"),
            listOrderRow(up, 7, "Docs", 71, 0.5f),
            listOrderRow(up, 7, "Docs", 72, 0.9f, true),
            listOrderRow(up, 7, "Docs", 73, 0.1f),
            listOrderRow(up, 3, "Docs"),
            listOrderRow(up, 3, "Docs", 31, 0.2f),
            listOrderRow(up, 3, "Docs", 32, 0.2f),
            listOrderRow(down, 3, "Docs"),
            listOrderRow(down, 3, "Docs", 33, 1.0f),
            listOrderRow(down, 7, "docs"),
            listOrderRow(down, 7, "docs", 74, 0.0f, true),
            listOrderRow(up, 10, "x 10"),
            listOrderRow(up, 2, "x 2"),
            listOrderRow(up, 2, "x 2", 21, 0.3f)};
}

} // namespace

TEST(TransferListOrder, isAStrictWeakOrderOverAllRowTriples)
{
    const QList<ListRow> rows = listOrderRows();
    for (const ListRow& a : rows) {
        EXPECT_FALSE(listOrderLess(a, a)) << listOrderName(a).toStdString();
        for (const ListRow& b : rows) {
            if (listOrderLess(a, b))
                EXPECT_FALSE(listOrderLess(b, a)) << listOrderName(a).toStdString() << " " << listOrderName(b).toStdString();
            for (const ListRow& c : rows) {
                const std::string names = listOrderName(a).toStdString() + " " + listOrderName(b).toStdString() + " " +
                                          listOrderName(c).toStdString();
                if (listOrderLess(a, b) && listOrderLess(b, c))
                    EXPECT_TRUE(listOrderLess(a, c)) << names;
                // Equivalence must be transitive too: this is what two
                // Spaces of one name broke.
                const bool abEqual = !listOrderLess(a, b) && !listOrderLess(b, a);
                const bool bcEqual = !listOrderLess(b, c) && !listOrderLess(c, b);
                if (abEqual && bcEqual)
                    EXPECT_TRUE(!listOrderLess(a, c) && !listOrderLess(c, a)) << names;
            }
        }
    }
}

TEST(TransferListOrder, sortsUploadsFirstSpacesByNameAndEachGroupAboveItsOwnDetails)
{
    QList<ListRow> rows = listOrderRows();
    std::mt19937 shuffle(20261215);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(rows.begin(), rows.end(), shuffle);
        std::stable_sort(rows.begin(), rows.end(), listOrderLess);
        QStringList order;
        for (const ListRow& row : qAsConst(rows))
            order << listOrderName(row);
        // Natural order puts "x 2" before "x 10"; case does not count, so
        // Space 7's "docs" downloads follow Space 3's "Docs" downloads.
        const QStringList expected = {
            "1_3__0_0",      "1_3_G31_31_131", "1_3_G32_32_132", "1_7__0_0",  "1_7_G71_71_171",
            "1_7_G73_73_173", "1_7_G72_72_172", "1_2__0_0",      "1_2_G21_21_121", "1_10__0_0",
            "2_3__0_0",      "2_3_G33_33_133", "2_7__0_0",       "2_7_G74_74_174"};
        ASSERT_EQ(order, expected) << "round " << round;
    }
}

TEST(TransferListOrder, twoGroupRowsOfOneSpaceAndDirectionAreReported)
{
    const ListRow a = listOrderRow(CTransferTypes::Upload, 3, "Docs");
    const ListRow b = a;
    CLogCapture log;
    EXPECT_FALSE(listOrderLess(a, b));
    EXPECT_EQ(log.assertions("a_activityID.isDetail() && b_activityID.isDetail()"), 1);
}
