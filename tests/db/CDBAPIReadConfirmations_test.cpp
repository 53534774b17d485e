#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "db/CDBReadConfirmation.h"


namespace {

class CDBAPIReadConfirmationsTest : public CRecordTest
{
protected:
    static void addSpace(unsigned int id)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, "
                                        "OriginalName, SpaceKey, URL, CreationTime) VALUES (%1, 1, 5, 0, 'S%1', "
                                        "'s', x'00', x'00', 0.0)")
                             .arg(id)));
    }
    static void addMember(unsigned int userID, unsigned int spaceID, const QString& regName, int status = 0)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT OR IGNORE INTO tbl_addressbook (ID, RegistrationID, UserRegName) "
                                        "VALUES (%1, 1, '%2')")
                             .arg(userID + 100)
                             .arg(regName)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID, UserStatus) VALUES (%1, "
                                        "%2, %3, %4)")
                             .arg(userID)
                             .arg(spaceID)
                             .arg(userID + 100)
                             .arg(status)));
    }
    static void addFile(unsigned int id, unsigned int spaceID, const QString& path, const QString& name)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, Path, "
                                        "Name) VALUES (%1, %2, 1, 4, 0.0, '%3', '%4')")
                             .arg(id)
                             .arg(spaceID)
                             .arg(path, name)));
    }
    static void addVersion(unsigned int id, unsigned int fileID, unsigned int spaceID, unsigned int versionNo,
                           double openTime = 0.0)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, "
                                        "VersionNo, Flags, GlobalID, OpenTime) VALUES (%1, %2, %3, 1, 0.0, %4, 0, "
                                        "x'%6', %5)")
                             .arg(id)
                             .arg(spaceID)
                             .arg(fileID)
                             .arg(versionNo)
                             .arg(openTime, 0, 'f', 1)
                             .arg(QString::fromLatin1(QByteArray("V" + QByteArray::number(id)).toHex()))));
    }
    static void addConfirmation(unsigned int spaceID, unsigned int remoteID, const QByteArray& versionGlobalID,
                                const QString& regName, double time, unsigned int versionID = 0,
                                unsigned int fileID = 0, unsigned int userID = 0)
    {
        CDBReadConfirmation confirmation;
        confirmation.setSpaceID(spaceID);
        confirmation.setRemoteID(remoteID);
        confirmation.setVersionGlobalID(versionGlobalID);
        confirmation.setUserName(regName);
        confirmation.setConfirmationTimeDouble(time);
        confirmation.setVersionID(versionID);
        confirmation.setFileID(fileID);
        confirmation.setUserID(userID);
        ASSERT_TRUE(confirmation.commitDB());
    }
    static QList<QVariantList> rows(CDBQuery query, const QStringList& columns)
    {
        QList<QVariantList> result;
        while (query.next()) {
            QVariantList row;
            for (const QString& column : columns)
                row.append(query.value(column));
            result.append(row);
        }
        return result;
    }
};

} // namespace

TEST_F(CDBAPIReadConfirmationsTest, versionsToBeSentAreOpenedInTheWindowAndNotYetConfirmed)
{
    addSpace(1);
    addMember(7, 1, QStringLiteral("me"));
    addFile(10, 1, QStringLiteral("/"), QStringLiteral("a"));
    addVersion(20, 10, 1, 1, 1000.0);  // opened in the window
    addVersion(21, 10, 1, 2, 2000.0);  // opened at the window's end
    addVersion(22, 10, 1, 3, 0.0);     // never opened
    addVersion(23, 10, 1, 4, 1500.0);  // confirmed already
    addVersion(24, 10, 1, 5, 3000.0);  // opened later
    addConfirmation(1, 1, "V23", QStringLiteral("me"), 1600.0, 23, 10, 7);

    CDBQuery query = CDBAPI().getVersionsForReadConfirmationsToBeSent(
        1, 7, QDateTime::fromMSecsSinceEpoch(500, Qt::UTC), QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    QSet<unsigned int> ids;
    while (query.next())
        ids.insert(query.valueAsUInt(QStringLiteral("ID")));
    EXPECT_EQ(ids, (QSet<unsigned int>{20, 21}));
}

TEST_F(CDBAPIReadConfirmationsTest, deletionByTimeIsStrict)
{
    addSpace(1);
    addSpace(2);
    addConfirmation(1, 1, "a", QStringLiteral("u"), 1000.0);
    addConfirmation(1, 2, "b", QStringLiteral("u"), 2000.0);
    addConfirmation(1, 3, "c", QStringLiteral("u"), 3000.0);
    addConfirmation(2, 4, "d", QStringLiteral("u"), 1000.0);
    const QDateTime bound = QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC);

    CDBAPI api;
    ASSERT_TRUE(api.deleteReadConfirmationsBySpaceID(1, bound, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(RemoteID) FROM tbl_readconfirmation WHERE SpaceID = 1"))
                  .toString(),
              QStringLiteral("2,3"));
    ASSERT_TRUE(api.deleteReadConfirmationsBySpaceID(1, bound, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(RemoteID) FROM tbl_readconfirmation WHERE SpaceID = 1"))
                  .toString(),
              QStringLiteral("2"));
    ASSERT_TRUE(api.deleteReadConfirmationsBySpaceID(1, QDateTime(), true));
    EXPECT_EQ(count(QStringLiteral("tbl_readconfirmation")), 1);
}

TEST_F(CDBAPIReadConfirmationsTest, maxRemoteIDIsStoredInTheSpace)
{
    addSpace(1);
    CDBAPI api;
    unsigned long long maxRemoteID = 99;
    ASSERT_TRUE(api.getAndSetReadConfirmationMaxRemoteID(1, maxRemoteID));
    EXPECT_EQ(maxRemoteID, 0u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LastReadConfirmationRemoteID FROM tbl_space WHERE ID = 1")).toUInt(), 0u);

    addConfirmation(1, 4, "a", QStringLiteral("u"), 1000.0);
    addConfirmation(1, 9, "b", QStringLiteral("u"), 1000.0);
    ASSERT_TRUE(api.getAndSetReadConfirmationMaxRemoteID(1, maxRemoteID));
    EXPECT_EQ(maxRemoteID, 9u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT LastReadConfirmationRemoteID FROM tbl_space WHERE ID = 1")).toUInt(), 9u);
}

TEST_F(CDBAPIReadConfirmationsTest, localIDsAreFilledByGlobalIDAndExactName)
{
    addSpace(1);
    addMember(7, 1, QStringLiteral("Anna"));
    addMember(8, 1, QStringLiteral("Bert"));
    addFile(10, 1, QStringLiteral("/"), QStringLiteral("a"));
    addVersion(20, 10, 1, 1);
    addConfirmation(1, 1, "V20", QStringLiteral("Anna"), 1000.0);
    addConfirmation(1, 2, "V20", QStringLiteral("bert"), 1000.0);   // case differs: no member
    addConfirmation(1, 3, "V99", QStringLiteral("Bert"), 1000.0);   // version not here yet

    ASSERT_TRUE(CDBAPI().lookUpAndUpdateLocalIDsForReadConfirmations(1));
    EXPECT_EQ(scalar(QStringLiteral("SELECT VersionID || ',' || FileID || ',' || UserID FROM tbl_readconfirmation "
                                    "WHERE RemoteID = 1"))
                  .toString(),
              QStringLiteral("20,10,7"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT VersionID || ',' || FileID || ',' || UserID FROM tbl_readconfirmation "
                                    "WHERE RemoteID = 2"))
                  .toString(),
              QStringLiteral("20,10,0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT VersionID || ',' || FileID || ',' || UserID FROM tbl_readconfirmation "
                                    "WHERE RemoteID = 3"))
                  .toString(),
              QStringLiteral("0,0,8"));
    // Nothing left to fill: success without a change.
    ASSERT_TRUE(CDBAPI().lookUpAndUpdateLocalIDsForReadConfirmations(2));
}

TEST_F(CDBAPIReadConfirmationsTest, reportNumbersUnnumberedVersionsAndGroupsByMemberAndFile)
{
    addSpace(1);
    addMember(7, 1, QStringLiteral("anna"));
    addMember(8, 1, QStringLiteral("bert"));
    addMember(9, 1, QStringLiteral("gone"), 4);
    addFile(10, 1, QStringLiteral("/"), QStringLiteral("a"));
    addVersion(20, 10, 1, 1);
    addVersion(21, 10, 1, 2);
    addVersion(22, 10, 1, 0);
    addVersion(23, 10, 1, 0);
    addConfirmation(1, 1, "V21", QStringLiteral("anna"), 1000.0, 21, 10, 7);

    CDBAPI api;
    CDBQuery perVersion = api.getReadConfirmationInfos(1, {}, {}, QString(), QStringLiteral("0"), COptional<bool>(),
                                                       QString(), false, QString(), CDBGlobal::LOC_Anywhere,
                                                       Qt::CaseInsensitive, {}, true, true, CDBGlobal::LIMIT_None,
                                                       QString(), QString(), 0, 0);
    const QList<QVariantList> got = rows(perVersion, {QStringLiteral("VNo"), QStringLiteral("UserID")});
    const QList<QVariantList> expected = {{1, 7}, {1, 8}, {2, 7}, {2, 8}, {3, 7}, {3, 8}, {4, 7}, {4, 8}};
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got.at(i).at(0).toUInt(), expected.at(i).at(0).toUInt()) << i;
        EXPECT_EQ(got.at(i).at(1).toUInt(), expected.at(i).at(1).toUInt()) << i;
    }

    CDBQuery grouped = api.getReadConfirmationInfos(1, {}, {}, QString(), QStringLiteral("0"), COptional<bool>(),
                                                    QString(), false, QString(), CDBGlobal::LOC_Anywhere,
                                                    Qt::CaseInsensitive, {}, false, true, CDBGlobal::LIMIT_None,
                                                    QString(), QString(), 0, 0);
    const QList<QVariantList> groups =
        rows(grouped, {QStringLiteral("UserID"), QStringLiteral("VNo"), QStringLiteral("DetailCount")});
    ASSERT_EQ(groups.size(), 2);
    for (const QVariantList& group : groups) {
        EXPECT_EQ(group.at(1).toUInt(), 4u);
        EXPECT_EQ(group.at(2).toUInt(), 4u);
    }

    // Only confirmed pairs: anna's confirmation of version 2.
    CDBQuery confirmed = api.getReadConfirmationInfos(1, {}, {}, QString(), QStringLiteral("0"), COptional<bool>(true),
                                                      QString(), false, QString(), CDBGlobal::LOC_Anywhere,
                                                      Qt::CaseInsensitive, {}, true, true, CDBGlobal::LIMIT_None,
                                                      QString(), QString(), 0, 0);
    const QList<QVariantList> confirmedRows =
        rows(confirmed, {QStringLiteral("UserID"), QStringLiteral("VNo"), QStringLiteral("ConfirmationTime")});
    ASSERT_EQ(confirmedRows.size(), 1);
    EXPECT_EQ(confirmedRows.first().at(0).toUInt(), 7u);
    EXPECT_EQ(confirmedRows.first().at(1).toUInt(), 2u);
    EXPECT_EQ(confirmedRows.first().at(2).toDouble(), 1000.0);
}

TEST_F(CDBAPIReadConfirmationsTest, reportPagesAfterTheLastRowRead)
{
    addSpace(1);
    addMember(7, 1, QStringLiteral("anna"));
    addMember(8, 1, QStringLiteral("bert"));
    addFile(10, 1, QStringLiteral("/"), QStringLiteral("a"));
    addFile(11, 1, QStringLiteral("/"), QStringLiteral("b"));
    addVersion(20, 10, 1, 1);
    addVersion(21, 11, 1, 1);

    CDBAPI api;
    QList<QVariantList> all;
    QString lastPath, lastName;
    unsigned int lastVNo = 0, lastUser = 0;
    for (int page = 0; page < 5; ++page) {
        CDBQuery query = api.getReadConfirmationInfos(1, {}, {}, QString(), QStringLiteral("0"), COptional<bool>(),
                                                      QString(), false, QString(), CDBGlobal::LOC_Anywhere,
                                                      Qt::CaseInsensitive, {}, true, true, CDBGlobal::Limit(3),
                                                      lastPath, lastName, lastVNo, lastUser);
        const QList<QVariantList> got = rows(query, {QStringLiteral("Path"), QStringLiteral("Name"),
                                                     QStringLiteral("VNo"), QStringLiteral("UserID")});
        all += got;
        if (got.size() < 3)
            break;
        lastPath = got.last().at(0).toString();
        lastName = got.last().at(1).toString();
        lastVNo = got.last().at(2).toUInt();
        lastUser = got.last().at(3).toUInt();
    }
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.at(2).at(1).toString(), QStringLiteral("b"));
    EXPECT_EQ(all.at(3).at(3).toUInt(), 8u);
}

TEST_F(CDBAPIReadConfirmationsTest, reportRefusesAMissingSpaceOrVersionFilter)
{
    CDBAPI api;
    EXPECT_FALSE(api.getReadConfirmationInfos(0, {}, {}, QString(), QStringLiteral("0"), COptional<bool>(), QString(),
                                              false, QString(), CDBGlobal::LOC_Anywhere, Qt::CaseInsensitive, {},
                                              true, true, CDBGlobal::LIMIT_None, QString(), QString(), 0, 0)
                     .isActive());
    EXPECT_FALSE(api.getReadConfirmationInfos(1, {}, {}, QString(), QString(), COptional<bool>(), QString(), false,
                                              QString(), CDBGlobal::LOC_Anywhere, Qt::CaseInsensitive, {}, true,
                                              true, CDBGlobal::LIMIT_None, QString(), QString(), 0, 0)
                     .isActive());
}
