// The identifiers of the read-confirmation list's rows and partial fetches
// and its fetch key: the text form and its parser, and the comparisons the
// framework applies to them inside QVariants.
#include "models/CReadConfirmationFetchKey.h"
#include "models/CReadConfirmationID.h"

#include <QHash>
#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

using RcList = CReadConfirmationListModel;

class ReadConfirmationIDTest : public ::testing::Test
{
protected:
    void SetUp() override { CReadConfirmationID::registerMetaTypes(); }
};

} // namespace

TEST_F(ReadConfirmationIDTest, textFormHexEncodesTheNamesAndParsesBack)
{
    const CReadConfirmationID id(12, 3, QStringLiteral("Ann"), QStringLiteral("/a"), 7, 2);
    EXPECT_EQ(id.toString(), QStringLiteral("12_3_416e6e_2f61_7_2"));
    // Through a QVariant as the framework reads row IDs.
    EXPECT_EQ(QVariant::fromValue(id).toString(), QStringLiteral("12_3_416e6e_2f61_7_2"));

    // Names holding the separator and non-Latin text survive the round trip.
    const CReadConfirmationID odd(4, 9, QStringLiteral("Zoë_x"), QStringLiteral("/a_b/ü.txt"), 11, 5);
    const CReadConfirmationID back(odd.toString());
    EXPECT_EQ(back, odd);
    EXPECT_EQ(back.userName(), odd.userName());
    EXPECT_EQ(back.pathAndName(), odd.pathAndName());
    EXPECT_EQ(back.versionNo(), 5u);
}

TEST_F(ReadConfirmationIDTest, parserAcceptsFourOrSixPartsAndStopsAtTheFirstBadPart)
{
    struct Case
    {
        const char* text;
        bool ok;
        uint fileID, userID;
        const char* userName;
        const char* path;
        uint versionID, versionNo;
    };
    const Case cases[] = {
        {"5_7___0_0", true, 5, 7, "", "", 0, 0},
        {"5_7_416e6e_2f61", true, 5, 7, "Ann", "/a", 0, 0},
        {"5_7_416e6e_2f61_8_3", true, 5, 7, "Ann", "/a", 8, 3},
        {"5_7_416e6e", false, 0, 0, "", "", 0, 0},
        {"", false, 0, 0, "", "", 0, 0},
        // fileID is stored before the member part fails.
        {"5_x_416e6e_2f61_7_2", false, 5, 0, "", "", 0, 0},
        {"5_7_416e6e_2f61_7_y", false, 5, 7, "Ann", "/a", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint fileID = 0, userID = 0, versionID = 0, versionNo = 0;
        QString userName, path;
        EXPECT_EQ(CReadConfirmationID::splitReadConformationID(QString::fromUtf8(c.text), fileID, userID, userName,
                                                               path, versionID, versionNo),
                  c.ok);
        EXPECT_EQ(fileID, c.fileID);
        EXPECT_EQ(userID, c.userID);
        EXPECT_EQ(userName, QString::fromUtf8(c.userName));
        EXPECT_EQ(path, QString::fromUtf8(c.path));
        EXPECT_EQ(versionID, c.versionID);
        EXPECT_EQ(versionNo, c.versionNo);

        // A text that does not parse leaves no group data behind.
        const CReadConfirmationID id{QString::fromUtf8(c.text)};
        EXPECT_EQ(id.fileID(), c.ok ? c.fileID : 0u);
        EXPECT_EQ(id.userName(), c.ok ? QString::fromUtf8(c.userName) : QString());
    }
}

TEST_F(ReadConfirmationIDTest, namesTakeNoPartInEqualityHashOrOrderButEveryNumberDoes)
{
    const CReadConfirmationID ann(5, 7, QStringLiteral("Ann"), QStringLiteral("/a"), 8, 3);
    const CReadConfirmationID renamed(5, 7, QStringLiteral("Anna"), QStringLiteral("/b"), 8, 3);
    EXPECT_EQ(ann, renamed);
    EXPECT_EQ(qHash(ann), qHash(renamed));
    EXPECT_FALSE(ann < renamed || renamed < ann);
    // Through QVariant and in the containers the model and fetcher use.
    EXPECT_EQ(QVariant::fromValue(ann), QVariant::fromValue(renamed));
    QMap<QVariant, int> byID;
    byID.insert(QVariant::fromValue(ann), 1);
    byID.insert(QVariant::fromValue(renamed), 2);
    EXPECT_EQ(byID.size(), 1);

    const CReadConfirmationID others[] = {
        {6, 7, QStringLiteral("Ann"), QStringLiteral("/a"), 8, 3},
        {5, 8, QStringLiteral("Ann"), QStringLiteral("/a"), 8, 3},
        {5, 7, QStringLiteral("Ann"), QStringLiteral("/a"), 9, 3},
        {5, 7, QStringLiteral("Ann"), QStringLiteral("/a"), 8, 4},
        ann.group(),
    };
    for (const CReadConfirmationID& other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        EXPECT_NE(ann, other);
        // Unequal identifiers order one way or the other, so a QMap keeps both.
        EXPECT_NE(ann < other, other < ann);
        EXPECT_NE(QVariant::fromValue(ann), QVariant::fromValue(other));
        QMap<QVariant, int> both{{QVariant::fromValue(ann), 1}, {QVariant::fromValue(other), 2}};
        EXPECT_EQ(both.size(), 2);
    }
}

TEST_F(ReadConfirmationIDTest, partialFetchIDsDifferByGroupAndOpenFlag)
{
    const CReadConfirmationID group(5, 7, QStringLiteral("Ann"), QStringLiteral("/a"));
    const CReadConfirmationPartialFetchID open(group, true);
    const CReadConfirmationPartialFetchID closed(group, false);
    EXPECT_EQ(open, CReadConfirmationPartialFetchID(CReadConfirmationID(5, 7, QString(), QString()), true));
    EXPECT_NE(open, closed);
    EXPECT_TRUE(closed < open);
    EXPECT_FALSE(open < closed);
    EXPECT_TRUE(CReadConfirmationPartialFetchID(CReadConfirmationID(4, 9, QString(), QString()), true) < closed);
    EXPECT_NE(QVariant::fromValue(open), QVariant::fromValue(closed));
    EXPECT_EQ(QVariant::fromValue(open), QVariant::fromValue(CReadConfirmationPartialFetchID(group, true)));
}

TEST_F(ReadConfirmationIDTest, fetchKeysAreEqualOnlyWhenEveryFieldIsAndUnequalKeysOrder)
{
    const QList<CReadConfirmationID> open{CReadConfirmationID(5, 7, QStringLiteral("Ann"), QStringLiteral("/a"))};
    const CReadConfirmationFetchKey key(RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), false, QStringLiteral("x"),
                                        RcList::AllFilter, open);
    EXPECT_EQ(key, CReadConfirmationFetchKey(RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), false,
                                             QStringLiteral("x"), RcList::AllFilter,
                                             {CReadConfirmationID(5, 7, QStringLiteral("renamed"), QString())}));
    EXPECT_EQ(key.toString(), QStringLiteral("fetchMode: 2 spaceID: 12 userID: 0 fileID: 0 pathAndName: /docs "
                                             "trash: false searchTerm: x searchFilter: 2 idsToFetchDetailsCount: 1"));

    const CReadConfirmationFetchKey others[] = {
        {RcList::FolderAnonymous, 12, 3, 0, QStringLiteral("/docs"), false, QStringLiteral("x"), RcList::AllFilter, open},
        {RcList::Folder, 13, 0, 0, QStringLiteral("/docs"), false, QStringLiteral("x"), RcList::AllFilter, open},
        {RcList::Folder, 12, 0, 0, QStringLiteral("/doc"), false, QStringLiteral("x"), RcList::AllFilter, open},
        {RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), true, QStringLiteral("x"), RcList::AllFilter, open},
        {RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), false, QStringLiteral("y"), RcList::AllFilter, open},
        {RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), false, QStringLiteral("x"), RcList::ConfirmedFilter, open},
        {RcList::Folder, 12, 0, 0, QStringLiteral("/docs"), false, QStringLiteral("x"), RcList::AllFilter, {}},
    };
    for (const CReadConfirmationFetchKey& other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        EXPECT_NE(key, other);
        EXPECT_NE(QVariant::fromValue(key), QVariant::fromValue(other));
        // Keys that differ only in trash or open groups order too, so that
        // QVariant's comparison never takes two unequal keys for one.
        EXPECT_NE(key < other, other < key);
    }
}
