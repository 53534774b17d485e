#include "DBTestHelpers.h"
#include "RecordTestSupport.h"
#include "core/CUserAddress.h"
#include "db/CDBAPI.h"
#include "support/COldSchemaDatabase.h"
#include "support/CTestStatementTrace.h"

namespace {

class CDBAPIConversionsTest : public CRecordTest
{
protected:
    static QString rows(const QString& statement) { return scalar(statement).toString(); }
};

} // namespace

TEST_F(CDBAPIConversionsTest, queuedDeletionsBecomeUploadQueueEntries)
{
    ASSERT_TRUE(COldSchemaDatabase::addDeprecatedTransferTables());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_transferdelete (SpaceID, Type, CreateTime, ResourceID) VALUES (1, "
                                    "1, 0.0, 'R1'), (1, 3, 0.0, 'R3')")));
    ASSERT_TRUE(CDBAPI().convertTransferDelete());
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(Type || ':' || GlobalID) FROM (SELECT * FROM tbl_transferout "
                                  "ORDER BY ID)")),
              QStringLiteral("7:R1,9:R3"));
}

TEST_F(CDBAPIConversionsTest, delayedUploadsGoBackUnderTheirOriginalIDWhenItIsFree)
{
    ASSERT_TRUE(COldSchemaDatabase::addDeprecatedTransferTables());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_transferout (ID, SpaceID, Type, BlobMD5, GlobalID) VALUES (30, 1, "
                                    "1, x'01', 'taken')")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_transferoutdelayed (OriginalID, SpaceID, Type, CreateTime, "
                                    "BlobMD5, GlobalID) VALUES (12, 1, 1, 0.0, x'02', 'a'), (30, 1, 1, 0.0, x'03', "
                                    "'b'), (13, 1, 2, 0.0, x'04', 'c')")));
    ASSERT_TRUE(CDBAPI().convertTransferOutDelayed());
    EXPECT_EQ(rows(QStringLiteral("SELECT ID || ':' || Flags FROM tbl_transferout WHERE GlobalID = 'a'")),
              QStringLiteral("12:1"));
    EXPECT_EQ(rows(QStringLiteral("SELECT ID || ':' || Flags FROM tbl_transferout WHERE GlobalID = 'c'")),
              QStringLiteral("13:1"));
    // The row whose old ID is taken still comes over, under a new ID.
    EXPECT_GT(scalar(QStringLiteral("SELECT ID FROM tbl_transferout WHERE GlobalID = 'b'")).toUInt(), 30u);
    EXPECT_EQ(rows(QStringLiteral("SELECT Flags FROM tbl_transferout WHERE GlobalID = 'b'")), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 4);
}

TEST_F(CDBAPIConversionsTest, duplicateBlobUploadsAreDeletedInSlicesOf500)
{
    ASSERT_TRUE(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1201) "
                                    "INSERT INTO tbl_transferout (ID, SpaceID, Type, BlobMD5, GlobalID) SELECT i, 1, 1, "
                                    "CAST(i AS BLOB), 'same' FROM n")));
    CTestStatementTrace trace;
    ASSERT_TRUE(CDBAPI().fixDuplicateTransferOutBlobsDB33_35(false));
    const QStringList deletions = trace.startingWith(QStringLiteral("DELETE"));
    ASSERT_EQ(deletions.size(), 3);
    const QList<int> sizes{500, 500, 200};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(deletions.at(i).count(QLatin1Char(',')) + 1, sizes.at(i)) << i;
    EXPECT_EQ(rows(QStringLiteral("SELECT ID || ':' || CAST(BlobMD5 AS TEXT) FROM tbl_transferout")),
              QStringLiteral("1:1201"));
}

TEST_F(CDBAPIConversionsTest, duplicateBlobUploadsKeepTheFirstRowWithTheLastDigest)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_transferout (ID, SpaceID, Type, BlobMD5, GlobalID) VALUES (5, 1, 1, "
                                    "x'05', 'g'), (8, 1, 1, x'08', 'g'), (11, 1, 1, x'0b', 'g'), (12, 1, 2, x'0c', "
                                    "'h'), (13, 1, 1, x'0d', 'h')")));
    QHash<unsigned int, QByteArray> updates;
    QList<unsigned int> deletions;
    ASSERT_TRUE(CDBAPI().getTransferoutEntriesToFixDB33_35(false, updates, deletions));
    EXPECT_EQ(updates, (QHash<unsigned int, QByteArray>{{5, QByteArray("\x0b")}}));
    EXPECT_EQ(deletions, (QList<unsigned int>{8, 11}));
}

TEST_F(CDBAPIConversionsTest, readConfirmationDuplicatesLoseAllButTheHighestRemoteID)
{
    ASSERT_TRUE(COldSchemaDatabase::useTenColumnReadConfirmations());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_readconfirmation (SpaceID, RemoteID, ConfirmationTime, "
                                    "VersionGlobalID, UserRegName) VALUES (1, 4, 1.0, 'v', 'u'), (1, 9, 1.0, 'v', "
                                    "'u'), (1, 9, 1.0, 'v', 'u'), (1, 2, 1.0, 'w', 'u')")));
    ASSERT_TRUE(CDBAPI().removeDuplicatesTblReadConfirmationDB44_47());
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(RemoteID) FROM (SELECT RemoteID FROM tbl_readconfirmation "
                                  "ORDER BY ID)")),
              QStringLiteral("9,9,2"));
}

TEST_F(CDBAPIConversionsTest, readConfirmationsGetGlobalIDAndName)
{
    ASSERT_TRUE(COldSchemaDatabase::useTenColumnReadConfirmations());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName) VALUES (3, 1, "
                                    "'anna')")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID) VALUES (7, 1, 3)")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Flags, "
                                    "GlobalID) VALUES (20, 1, 10, 1, 0.0, 0, 'V20')")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_readconfirmation (ID, SpaceID, FileID, VersionID, UserID, "
                                    "RemoteID, ConfirmationTime) VALUES (1, 1, 10, 20, 7, 4, 1.0), (2, 1, 10, 99, 7, "
                                    "5, 1.0)")));
    ASSERT_TRUE(CDBAPI().convertTblReadConfirmationDB44_47());
    EXPECT_EQ(rows(QStringLiteral("SELECT VersionGlobalID || UserRegName FROM tbl_readconfirmation WHERE ID = 1")),
              QStringLiteral("V20anna"));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT VersionGlobalID FROM tbl_readconfirmation WHERE ID = 2")).isNull());
}

TEST_F(CDBAPIConversionsTest, oldSpaceModesBecomeOfflineFlags)
{
    for (int mode = 0; mode <= 5; ++mode)
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, Flags, GlobalID, "
                                        "OriginalName, SpaceKey, URL, CreationTime) VALUES (%1, 1, 5, %2, %3, 'S%1', "
                                        "'s', x'00', x'00', 0.0)")
                             .arg(mode + 1)
                             .arg(mode)
                             .arg(mode == 3 ? 1 : 0)));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, Path, Name, "
                                    "CurrentVersionIDInFS) VALUES (1, 1, 4, 0.0, '/', 'a', 0), (2, 1, 4, 0.0, '/', "
                                    "'b', 5), (2, 1, 4, 0.0, '/', 'c', 0)")));
    ASSERT_TRUE(CDBAPI().convertSpaceModeAndSetOfflineAvailableFlags());
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(Mode || ':' || Flags) FROM (SELECT * FROM tbl_space ORDER BY "
                                  "ID)")),
              QStringLiteral("0:1,0:0,0:0,0:1,4:0,5:0"));
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(Name || ':' || Flags) FROM (SELECT * FROM tbl_file ORDER BY "
                                  "ID)")),
              QStringLiteral("a:132,b:132,c:4"));
}

TEST_F(CDBAPIConversionsTest, emptyFileGlobalIDsBecomeNull)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, Path, Name, "
                                    "GlobalID) VALUES (1, 1, 1, 4, 0.0, '/', 'a', x''), (2, 1, 1, 4, 0.0, '/', 'b', "
                                    "NULL), (3, 1, 1, 4, 0.0, '/', 'c', 'g')")));
    ASSERT_TRUE(CDBAPI().convertFileGlobalIDsToNULL());
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(ID || ':' || IFNULL(GlobalID, 'null')) FROM (SELECT * FROM "
                                  "tbl_file ORDER BY ID)")),
              QStringLiteral("1:null,2:null,3:g"));
}

TEST_F(CDBAPIConversionsTest, mixedCaseFolderPathsMarkTheirSpace)
{
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, Path, Name) VALUES "
        "(1, 1, 5, 0.0, '/', 'Docs'), (1, 1, 5, 0.0, '/', 'docs'), "          // two folders
        "(2, 1, 4, 0.0, '/A/', 'f'), (2, 1, 4, 0.0, '/a/', 'g'), "            // two files' parents
        "(3, 1, 5, 0.0, '/', 'X'), (3, 1, 7, 0.0, '/', 'x'), "                // trashed and live
        "(4, 1, 5, 0.0, '', '/'), (4, 1, 5, 0.0, '/', 'y')")));
    bool ok = false;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(CDBAPI().getSpacesWithMixedCaseFilePaths(&ok), (QSet<unsigned int>{1, 2}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(loggedCount(log, QStringLiteral("found mixed case paths:")), 2);
}

TEST_F(CDBAPIConversionsTest, duplicateGlobalIDsAreReportedOrDeleted)
{
    ASSERT_TRUE(COldSchemaDatabase::addDeprecatedTransferTables());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID) "
                                    "VALUES (2, 1, 1, 0.0, 0, 'g'), (2, 1, 1, 0.0, 0, 'h')")));
    ASSERT_TRUE(exec(QStringLiteral("DROP INDEX IF EXISTS IndVersionGlobalID")));
    ASSERT_TRUE(exec(QStringLiteral("DROP INDEX IF EXISTS IndServerServerGlobalID")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID) "
                                    "VALUES (2, 1, 1, 0.0, 0, 'g')")));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_server (RegistrationID, ServerName, ServerGlobalID, ServerURL, "
                                        "CreationTime, RepositoryID, ServerFlags, LogPageSize) VALUES (1, 's', 'G', "
                                        "x'01', 0.0, 1, 0, 0)")));
    CDBAPI api;
    bool ok = false;
    EXPECT_EQ(api.findSpacesWithDuplicateGlobalIDs(false, &ok), QSet<unsigned int>{2});
    EXPECT_TRUE(ok);
    EXPECT_EQ(count(QStringLiteral("tbl_version")), 3);
    EXPECT_EQ(api.findSpacesWithDuplicateGlobalIDs(true, &ok), QSet<unsigned int>{2});
    EXPECT_TRUE(ok);
    EXPECT_EQ(rows(QStringLiteral("SELECT GROUP_CONCAT(GlobalID) FROM tbl_version")), QStringLiteral("h"));
    EXPECT_EQ(count(QStringLiteral("tbl_server")), 0);
}

TEST_F(CDBAPIConversionsTest, oldMemberProfilesMoveIntoTheAddressBook)
{
    ASSERT_TRUE(COldSchemaDatabase::addUserMetaTable());
    CUserAddress published;
    published.setPubModCount(3);
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, RegEmail) VALUES (1, "
                                    "1, 'anna', 'anna@x'), (2, 1, 'bert', 'bert@x'), (3, 1, 'carl', 'carl@x')")));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_addressbook SET UserProfile = '%1' WHERE ID = 3")
                         .arg(published.packUserProfileForDB())));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID) VALUES (10, 1, 1), (11, 2, 1), "
                                    "(12, 1, 2), (13, 1, 3)")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_usermeta (MetaUserID, UserMetaName, UserMetaValue) VALUES "
                                    "(10, 'com.keldarine.name', 'Old'), (11, 'com.keldarine.name', 'Anna A'), "
                                    "(10, 'com.keldarine.phone', '123'), (12, 'com.keldarine.email', 'bert@x'), "
                                    "(13, 'com.keldarine.name', 'Carl')")));
    CDBAPI api;
    bool ok = false;
    const QMap<unsigned int, CUserProfile> profiles = api.getLastInsertedSpaceUserProfiles(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(profiles.value(1), CUserProfile(QStringLiteral("Anna A"), QString(), QStringLiteral("123"), QString(),
                                              QString()));
    ASSERT_TRUE(api.updateAddressBookWithSpaceUserProfilesDB38(profiles));
    CUserAddress anna;
    anna.loadUserProfileFromDB(rows(QStringLiteral("SELECT UserProfile FROM tbl_addressbook WHERE ID = 1")));
    EXPECT_EQ(anna.getFullName(), QStringLiteral("Anna A"));
    EXPECT_EQ(anna.getPhone(), QStringLiteral("123"));
    // Nothing changed for bert (his e-mail is the registration e-mail), and
    // carl's own published profile stays.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT UserProfile FROM tbl_addressbook WHERE ID = 2")).isNull());
    CUserAddress carl;
    carl.loadUserProfileFromDB(rows(QStringLiteral("SELECT UserProfile FROM tbl_addressbook WHERE ID = 3")));
    EXPECT_TRUE(carl.getFullName().isEmpty());
}

TEST_F(CDBAPIConversionsTest, oldValuesAreReadBeforeTheUpdate)
{
    ASSERT_TRUE(COldSchemaDatabase::addSpaceStatisticsColumns());
    ASSERT_TRUE(COldSchemaDatabase::addInvitationReadColumn());
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                                    "SpaceKey, URL, CreationTime, SpaceServerFlags, PollInterval) VALUES (4, 1, 5, 0, "
                                    "'S', 's', x'00', x'00', 0.0, 5, 30)")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_invitation (ServerMessageID, MessageText, `Read`) VALUES (7, 'm', "
                                    "1), (8, 'm', 0), (9, 'm', 1)")));
    CDBAPI api;
    bool ok = false;
    const auto statistics = api.getSpaceServerFlagsAndPollInterval(ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(statistics.value(4), qMakePair(5u, 30000LL));
    EXPECT_EQ(api.getServerMessageIDsMarkedAsRead(&ok), (QList<unsigned int>{7, 9}));
    EXPECT_TRUE(ok);
}
