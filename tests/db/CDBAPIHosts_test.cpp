#include "RecordTestSupport.h"
#include "db/CDBAPI.h"

namespace {

class CDBAPIHostsTest : public CRecordTest
{
protected:
    static void addSpace(unsigned int id, unsigned int registrationID, const QString& urlHex, unsigned int hostID = 0)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, HostID, Phase, Mode, GlobalID, "
                                        "OriginalName, SpaceKey, URL, CreationTime) VALUES (%1, %2, %3, 5, 0, 'S%1', "
                                        "'s', x'00', %4, 0.0)")
                             .arg(id)
                             .arg(registrationID)
                             .arg(hostID)
                             .arg(urlHex)));
    }
    static unsigned int hostOf(unsigned int spaceID)
    {
        return scalar(QStringLiteral("SELECT HostID FROM tbl_space WHERE ID = %1").arg(spaceID)).toUInt();
    }
};

} // namespace

TEST_F(CDBAPIHostsTest, hostsOfSpacesOfAnotherAccountAreCleared)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (ID, RegistrationID, URL) VALUES (5, 1, x'01'), (6, 1, "
                                    "x'01'), (7, 2, x'01')")));
    addSpace(1, 2, QStringLiteral("x'00'"), 5);
    addSpace(2, 1, QStringLiteral("x'00'"), 5);
    addSpace(3, 2, QStringLiteral("x'00'"), 7);
    ASSERT_TRUE(CDBAPI().clearBrokenHostEntries());
    EXPECT_EQ(hostOf(1), 0u);
    EXPECT_EQ(hostOf(2), 0u);
    EXPECT_EQ(hostOf(3), 7u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM tbl_host")).toString(), QStringLiteral("7"));
}

TEST_F(CDBAPIHostsTest, withoutBrokenHostsNothingChanges)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (ID, RegistrationID, URL) VALUES (5, 1, x'01'), (6, 1, "
                                    "x'01')")));
    addSpace(1, 1, QStringLiteral("x'00'"), 5);
    ASSERT_TRUE(CDBAPI().clearBrokenHostEntries());
    EXPECT_EQ(count(QStringLiteral("tbl_host")), 2);
}
