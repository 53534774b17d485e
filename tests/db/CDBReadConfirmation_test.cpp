#include "DBTestHelpers.h"
#include "RecordTestSupport.h"
#include "db/CDBReadConfirmation.h"

#include <functional>

namespace {

class CDBReadConfirmationTest : public CRecordTest
{
protected:
    // A confirmation as the host server delivers it: no local IDs yet.
    static CDBReadConfirmation delivered(unsigned int remoteID, const QByteArray& versionGlobalID,
                                         const QString& userRegName)
    {
        CDBReadConfirmation confirmation;
        confirmation.setSpaceID(5);
        confirmation.setVersionGlobalID(versionGlobalID);
        confirmation.setUserName(userRegName);
        confirmation.setConfirmationTimeDouble(86400000.0);
        confirmation.setRemoteID(remoteID);
        return confirmation;
    }
};

} // namespace

TEST_F(CDBReadConfirmationTest, validityRules)
{
    struct Case
    {
        const char* name;
        std::function<void(CDBReadConfirmation&)> change;
        bool needID;
        bool valid;
    };
    const QList<Case> cases = {
        {"by global ID and name", [](CDBReadConfirmation&) {}, false, true},
        {"ID needed", [](CDBReadConfirmation&) {}, true, false},
        {"remote ID 0", [](CDBReadConfirmation& c) { c.setRemoteID(0); }, false, false},
        {"time 0", [](CDBReadConfirmation& c) { c.setConfirmationTimeDouble(0.0); }, false, false},
        {"Space 0", [](CDBReadConfirmation& c) { c.setSpaceID(0); }, false, false},
        {"file without version",
         [](CDBReadConfirmation& c) {
             c.setVersionGlobalID(QByteArray());
             c.setFileID(3);
         },
         false, false},
        {"local version IDs",
         [](CDBReadConfirmation& c) {
             c.setVersionGlobalID(QByteArray());
             c.setFileID(3);
             c.setVersionID(4);
         },
         false, true},
        {"no member", [](CDBReadConfirmation& c) { c.setUserName(QString()); }, false, false},
    };
    for (const Case& c : cases) {
        CDBReadConfirmation confirmation = delivered(9, "a", QStringLiteral("anna"));
        c.change(confirmation);
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(confirmation.isValid(c.needID), c.valid) << c.name;
        EXPECT_EQ(loggedAt(log, QtCriticalMsg, confirmation.toString().trimmed()), !c.valid) << c.name;
    }
}

TEST_F(CDBReadConfirmationTest, emptyRecordIsInvalidWithoutLogging)
{
    CLogCapture log(CLog::LL_Debug);
    CDBReadConfirmation confirmation;
    EXPECT_EQ(confirmation.toString(), QStringLiteral("empty CDBReadConfirmation"));
    EXPECT_FALSE(confirmation.isValid(false));
    EXPECT_FALSE(confirmation.isValid(true));
    EXPECT_TRUE(log.records().isEmpty());
}

TEST_F(CDBReadConfirmationTest, textFormUpperCasesTheGlobalIDBeforeHex)
{
    const CDBReadConfirmation confirmation = delivered(9, "a", QStringLiteral("anna"));
    EXPECT_EQ(confirmation.toString(), QStringLiteral("ID: 0 SID: 5 FID: 0 VID: 0 UID: 0 RID: 9 CT: 02.01.1970 "
                                                      "00:00:00:000 VGID: \"41\" UserName: anna"));
}

TEST_F(CDBReadConfirmationTest, timesConvertByTruncation)
{
    CDBReadConfirmation confirmation;
    confirmation.setConfirmationTimeDouble(0.0);
    EXPECT_EQ(confirmation.getConfirmationTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    confirmation.setConfirmationTimeDouble(1.9);
    EXPECT_EQ(confirmation.getConfirmationTime().toMSecsSinceEpoch(), 1);

    confirmation.setConfirmationTime(QDateTime());
    EXPECT_EQ(confirmation.getConfirmationTimeDouble(), 0.0);
    EXPECT_EQ(confirmation.getConfirmationTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    const QDateTime local = QDateTime(QDate(2021, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
    confirmation.setConfirmationTime(local);
    EXPECT_EQ(confirmation.getConfirmationTimeDouble(), double(local.toMSecsSinceEpoch()));
    EXPECT_EQ(confirmation.getConfirmationTime().offsetFromUtc(), 7200);
    confirmation.setConfirmationTimeDouble(confirmation.getConfirmationTimeDouble());
    EXPECT_EQ(confirmation.getConfirmationTime().offsetFromUtc(), 7200);
    confirmation.setConfirmationTimeDouble(5.0);
    EXPECT_EQ(confirmation.getConfirmationTime(), QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
}

TEST_F(CDBReadConfirmationTest, storesAndFindsByRemoteIDAndByGlobalIDAndName)
{
    CDBReadConfirmation confirmation = delivered(9, "v1", QStringLiteral("Anna"));
    ASSERT_TRUE(confirmation.commitDB());
    ASSERT_NE(confirmation.getID(), 0u);

    bool ok = false;
    EXPECT_EQ(CDBReadConfirmation::getEntryByRemoteID(9, &ok), confirmation);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CDBReadConfirmation::getEntryByVersionGlobalIDUserRegName("v1", QStringLiteral("Anna"), &ok),
              confirmation);
    EXPECT_TRUE(ok);

    // A name that differs only in case is another member; a missing pair is
    // an empty record with success.
    EXPECT_EQ(CDBReadConfirmation::getEntryByVersionGlobalIDUserRegName("v1", QStringLiteral("anna"), &ok),
              CDBReadConfirmation::s_Empty);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CDBReadConfirmation::getEntryByRemoteID(10, &ok), CDBReadConfirmation::s_Empty);
    EXPECT_TRUE(ok);

    // Only the changed column is written back.
    confirmation.setUserID(12);
    ASSERT_TRUE(confirmation.commitDB());
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserID FROM tbl_readconfirmation")).toUInt(), 12u);
}

TEST_F(CDBReadConfirmationTest, twoRowsWithOneRemoteIDFailTheLookUp)
{
    ASSERT_TRUE(delivered(9, "v1", QStringLiteral("anna")).commitDB());
    CDBReadConfirmation second = delivered(9, "v2", QStringLiteral("anna"));
    ASSERT_TRUE(second.commitDB());
    bool ok = true;
    EXPECT_EQ(CDBReadConfirmation::getEntryByRemoteID(9, &ok), CDBReadConfirmation::s_Empty);
    EXPECT_FALSE(ok);
}

TEST_F(CDBReadConfirmationTest, aSecondConfirmationOfOneVersionByOneMemberIsRefused)
{
    CDBReadConfirmation first = delivered(9, "v1", QStringLiteral("anna"));
    ASSERT_TRUE(first.commitDB());
    CDBReadConfirmation second = delivered(10, "v1", QStringLiteral("anna"));
    EXPECT_FALSE(second.commitDB());
    EXPECT_EQ(count(QStringLiteral("tbl_readconfirmation")), 1);
}
