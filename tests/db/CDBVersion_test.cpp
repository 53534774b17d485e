#include "RecordTestSupport.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"

#include <functional>

namespace {

class CDBVersionTest : public CRecordTest
{
protected:
    CDBFile storedFile()
    {
        CDBFile file = makeFile(3, QStringLiteral("/"), QStringLiteral("a"), "gid-file");
        EXPECT_TRUE(file.commitDB());
        return file;
    }
    CDBVersion storedVersion(const CDBFile& file, const QByteArray& globalID, unsigned int versionNo = 1,
                             CDBVersionFlag::Flags flags = CDBVersionFlag::Flags())
    {
        CDBVersion version = makeVersion(3, file.getID(), globalID);
        version.setVersionNo(versionNo);
        version.setFlags(flags);
        if (flags.testFlag(CDBVersionFlag::Deleted)) {
            version.setDeleterID(2);
            version.setDeleteTime(utc(QStringLiteral("2022-02-02T00:00:00Z")));
        }
        EXPECT_TRUE(version.commitDB());
        return version;
    }
};

QList<unsigned int> ids(const QList<CDBVersion>& versions)
{
    QList<unsigned int> result;
    for (const CDBVersion& version : versions)
        result.append(version.getID());
    return result;
}

} // namespace

TEST_F(CDBVersionTest, validityRules)
{
    struct Case
    {
        const char* name;
        std::function<void(CDBVersion&)> change;
        bool withID;
        bool valid;
    };
    const QDateTime deleted = utc(QStringLiteral("2022-02-02T00:00:00Z"));
    const QList<Case> cases = {
        {"complete without ID", [](CDBVersion&) {}, false, true},
        {"ID required", [](CDBVersion&) {}, true, false},
        {"stored", [](CDBVersion& v) { v.setID(4); }, true, true},
        {"deleter without delete time", [](CDBVersion& v) { v.setDeleterID(2); }, false, false},
        {"delete time without deleter", [deleted](CDBVersion& v) { v.setDeleteTime(deleted); }, false, false},
        {"deleted completely",
         [deleted](CDBVersion& v) {
             v.setDeleterID(2);
             v.setDeleteTime(deleted);
         },
         false, true},
        {"no global ID", [](CDBVersion& v) { v.setGlobalID(QByteArray()); }, false, false},
        {"no Space", [](CDBVersion& v) { v.setSpaceID(0); }, false, false},
        {"no creator", [](CDBVersion& v) { v.setCreatorID(0); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBVersion version = makeVersion(3, 1, "gid");
        c.change(version);
        CLogCapture log;
        EXPECT_EQ(version.isValid(c.withID), c.valid);
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), c.valid ? 0 : 1);
    }
    CLogCapture log;
    EXPECT_FALSE(CDBVersion().isValid(false));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(CDBVersion().toString(), QStringLiteral("empty CDBVersion"));
}

TEST_F(CDBVersionTest, nullFingerprintAndResourceAreStoredAsEmptyBlobs)
{
    const CDBFile file = storedFile();
    const CDBVersion version = storedVersion(file, "v1");
    const QString where = QStringLiteral(" FROM tbl_version WHERE ID = %1").arg(version.getID());
    for (const QString& column : {QStringLiteral("Fingerprint"), QStringLiteral("ResourceID")}) {
        SCOPED_TRACE(column.toStdString());
        EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(%1)").arg(column) + where).toString(), QStringLiteral("blob"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT length(%1)").arg(column) + where).toInt(), 0);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Flags)") + where).toString(), QStringLiteral("integer"));
    EXPECT_TRUE(CDBVersion::getEntryByGlobalID("v1") == version);
}

TEST_F(CDBVersionTest, textFormWritesDigestsUpperCasedInHex)
{
    CDBVersion version = makeVersion(3, 2, "gid");
    version.setID(7);
    version.setFingerprint(QByteArray("\x61\xFF", 2));
    version.setResourceID("ab");
    version.setSize(-5);
    EXPECT_EQ(version.toString(),
              QStringLiteral("ID: 7 SID: 3 FID: 2 PVID: 0 RVID: 0 CT: 04.03.2021 05:06:07:089 DT:  AT:  ATST:  OT:  "
                             "S: -5 VNO: 0 Flags: 0 FP: \"41ff\" CID: 1 DID: 0 RID: \"4142\" GID: \"gid\""));
}

TEST_F(CDBVersionTest, timesKeepTheGivenDateTimeUntilTheNumberChanges)
{
    CDBVersion version;
    EXPECT_EQ(version.getCreateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_TRUE(version.getDeleteTime().isNull());
    EXPECT_TRUE(version.getOpenTime().isNull());

    const QDateTime local = QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::OffsetFromUTC, 3600);
    version.setCreateTime(local);
    EXPECT_EQ(version.getCreateTimeDouble(), double(local.toMSecsSinceEpoch()));
    version.setCreateTimeDouble(version.getCreateTimeDouble());
    EXPECT_EQ(version.getCreateTime().timeSpec(), Qt::OffsetFromUTC) << "same number keeps the given date-time";
    version.setCreateTimeDouble(1000.0);
    EXPECT_EQ(version.getCreateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(version.getCreateTime().timeSpec(), Qt::UTC);

    version.setArchiveTime(QDateTime());
    EXPECT_EQ(version.getArchiveTimeDouble(), 0.0);
}

TEST_F(CDBVersionTest, versionNumbersOfUnconfirmedVersionsCountOn)
{
    struct Case
    {
        QList<unsigned int> stored;
        QList<unsigned int> numbered;
    };
    const QList<Case> cases = {{{0, 0, 3, 0}, {1, 2, 3, 4}}, {{5, 0}, {5, 6}}, {{0, 1}, {1, 1}}};
    for (const Case& c : cases) {
        QList<CDBVersion> versions;
        for (int i = 0; i < c.stored.size(); ++i) {
            CDBVersion version;
            version.setID(unsigned(i + 1));
            version.setVersionNo(c.stored.at(i));
            versions.append(version);
        }
        const QMap<unsigned int, unsigned int> numbers = CDBVersion::getVersionNumbers(versions);
        QList<unsigned int> numbered;
        for (int i = 0; i < versions.size(); ++i)
            numbered.append(numbers.value(unsigned(i + 1)));
        EXPECT_EQ(numbered, c.numbered);
    }
}

TEST_F(CDBVersionTest, newestVersionPrefersTheCurrentOneEvenWhenDeleted)
{
    CDBFile file = storedFile();
    const CDBVersion old = storedVersion(file, "v1", 1);
    const CDBVersion current = storedVersion(file, "v2", 2, CDBVersionFlag::Deleted);
    storedVersion(file, "v3", 3);
    file.setCurrentVersionID(current.getID());
    ASSERT_TRUE(file.commitDB());

    bool ok = false;
    EXPECT_TRUE(CDBVersion::getNewestVersion(file.getID(), &ok) == current);
    EXPECT_TRUE(ok);
    (void)old;
}

TEST_F(CDBVersionTest, newestVersionWithoutCurrentIsTheLatestNotDeleted)
{
    const CDBFile file = storedFile();
    const CDBVersion kept = storedVersion(file, "v1", 1);
    storedVersion(file, "v2", 2, CDBVersionFlag::Deleted);
    storedVersion(file, "v3", 3, CDBVersionFlag::DeleteInProgress);
    bool ok = false;
    EXPECT_TRUE(CDBVersion::getNewestVersion(file.getID(), &ok) == kept);
    EXPECT_TRUE(ok);
}

TEST_F(CDBVersionTest, newestVersionOfAMissingFileIsEmpty)
{
    CLogCapture log;
    bool ok = false;
    const CDBVersion none = CDBVersion::getNewestVersion(99, &ok);
    EXPECT_TRUE(none == CDBVersion::s_Empty);
    EXPECT_TRUE(ok) << "the statement ran and found no file";
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("(ok && file.isValid())")));
}

TEST_F(CDBVersionTest, listsByFile)
{
    const CDBFile file = storedFile();
    const CDBVersion v1 = storedVersion(file, "v1", 1);
    const CDBVersion v2 = storedVersion(file, "v2", 0, CDBVersionFlag::Deleted);
    const CDBVersion v3 = storedVersion(file, "v3", 2);
    const CDBVersion v4 = storedVersion(file, "v4", 0);

    bool ok = false;
    EXPECT_EQ(ids(CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_All, &ok)),
              (QList<unsigned int>{v1.getID(), v2.getID(), v3.getID(), v4.getID()}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ids(CDBVersion::getEntriesDesc(file.getID(), CDBVersionFlag::VF_NotDeleted)),
              (QList<unsigned int>{v4.getID(), v3.getID(), v1.getID()}));
    EXPECT_EQ(ids(CDBVersion::getUnconfirmedVersions(file.getID())), (QList<unsigned int>{v2.getID(), v4.getID()}));
    EXPECT_EQ(ids(CDBVersion::getEntriesByIDList({v3.getID(), v1.getID()})).size(), 2);
    const QMap<unsigned int, unsigned int> numbers =
        CDBVersion::getVersionNumbers(file.getID(), CDBVersionFlag::VF_All);
    EXPECT_EQ(numbers.value(v2.getID()), 2u);
    EXPECT_EQ(numbers.value(v4.getID()), 3u);
}

TEST_F(CDBVersionTest, listsBySpaceFollowTheCondition)
{
    CDBFile file = storedFile();
    const CDBVersion v1 = storedVersion(file, "v1", 1);
    const CDBVersion v2 = storedVersion(file, "v2", 2);
    file.setCurrentVersionID(v2.getID());
    ASSERT_TRUE(file.commitDB());

    const auto space = [](CDBVersion::FilterCondition condition) {
        return ids(CDBVersion::getAllEntriesForSpace(3, CDBFileFlag::FF_All, CDBVersionFlag::VF_All, condition));
    };
    EXPECT_EQ(space(CDBVersion::OnlyCurrent), QList<unsigned int>{v2.getID()});
    EXPECT_EQ(space(CDBVersion::NotCurrent), QList<unsigned int>{v1.getID()});
    EXPECT_EQ(space(CDBVersion::NoCondition).size(), 2);
    EXPECT_TRUE(CDBVersion::getAllEntriesForSpace(4, QString(), QString(), CDBVersion::NoCondition).isEmpty());
}
