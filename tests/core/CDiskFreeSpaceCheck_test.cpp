// The free-space check of the data volume and the Space volumes: thresholds,
// errors, activity entries, the task's rhythm. Volumes of chosen sizes come
// from the test provider; the Spaces and entries are real rows.
#include "core/CDiskFreeSpaceCheck.h"

#include "CSpaceTestSupport.h"

#include "core/CAppDataManager.h"
#include "db/CDBLog.h"
#include "fs/CFSVolumeTestProvider.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const qint64 kMiB = 1048576;
const qint64 kGiB = 1073741824;
const quint32 kAddressID = 1000;

// A checker of its own for each test: the process-wide one keeps its
// statuses from check to check.
class CTestDiskFreeSpaceCheck : public CDiskFreeSpaceCheck
{
public:
    CTestDiskFreeSpaceCheck() = default;
    ~CTestDiskFreeSpaceCheck() override = default;
};

class CFixedDiskServices : public ADiskFreeSpaceServices
{
public:
    qint64 workingCacheClaimableBytes() override { return claimable; }
    quint32 selfAddressID() override { return kAddressID; }
    qint64 claimable = 0;
};

quint64 nowMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

class CDiskFreeSpaceCheckTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Base.isValid());
        m_Services = std::make_shared<CFixedDiskServices>();
        CDiskFreeSpaceServices::install(m_Services);
        m_DataRoot = CAppDataManager::instance()->getVolumeInfo().rootPath().toEncodedPathAndName();
        // Room on the data volume unless a test says otherwise.
        setSizes(m_DataRoot, 100 * kGiB, 50 * kGiB);
    }
    void TearDown() override
    {
        CAppDataManager::instance()->unsetError(CAppDataManager::ADE_LowDiskSpace);
        CDiskFreeSpaceServices::install(nullptr);
        CSpaceTest::TearDown();
    }

    // Sizes in bytes, whole MiB; -1 for a volume that does not tell.
    void setSizes(const QByteArray& root, qint64 size, qint64 free)
    {
        if (size < 0) {
            m_Provider.sizesByPath[root] = {static_cast<fsblkcnt_t>(-1), 0, static_cast<unsigned long>(kMiB)};
            return;
        }
        m_Provider.sizesByPath[root] = {static_cast<fsblkcnt_t>(size / kMiB), static_cast<fsblkcnt_t>(free / kMiB),
                                        static_cast<unsigned long>(kMiB)};
    }
    // A volume of its own under the base folder, holding active Spaces.
    QByteArray volumeWithSpaces(const QString& name, dev_t device, const QList<quint32>& ids)
    {
        const QByteArray root = QFile::encodeName(m_Base.filePath(name));
        m_Provider.nodes.insert(root, {device, 2});
        ino_t inode = 3;
        for (const quint32 id : ids) {
            const QByteArray folder = root + "/S" + QByteArray::number(id);
            m_Provider.nodes.insert(folder, {device, inode++});
            load(id, {{QStringLiteral("SpaceRoot"), QFile::decodeName(folder)}});
        }
        return root;
    }
    static int logRows(const QString& where)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE ") + where).toInt();
    }
    static bool failLogInserts(bool on)
    {
        return on ? CTestSpaces::exec(QStringLiteral("CREATE TRIGGER failLogInsert BEFORE INSERT ON tbl_log "
                                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                  : CTestSpaces::exec(QStringLiteral("DROP TRIGGER failLogInsert"));
    }

    QTemporaryDir m_Base;
    CFSVolumeTestProvider m_Provider;
    std::shared_ptr<CFixedDiskServices> m_Services;
    QByteArray m_DataRoot;
};

} // namespace

TEST(CDiskFreeSpaceStatus, thresholdsFollowTheVolumeSize)
{
    using C = CDiskFreeSpaceCheck;
    struct Case
    {
        qint64 size;
        qint64 free;
        C::DiskFreeSpaceStatus space;
        C::DiskFreeSpaceStatus data;
    };
    const Case cases[] = {
        {500 * kMiB, 15 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_NoDiskFreeSpace},
        {500 * kMiB, 25 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_RunningOutOfDiskSpace},
        {500 * kMiB, 100 * kMiB, C::DS_OK, C::DS_OK},
        {500 * kMiB, 9 * kMiB, C::DS_NoDiskFreeSpace, C::DS_NoDiskFreeSpace},
        {5 * kGiB, 50 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_NoDiskFreeSpace},
        {5 * kGiB, 199 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_RunningOutOfDiskSpace},
        {5 * kGiB, 200 * kMiB, C::DS_OK, C::DS_OK},
        {20 * kGiB, 400 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_RunningOutOfDiskSpace},
        {20 * kGiB, 9 * kMiB, C::DS_NoDiskFreeSpace, C::DS_NoDiskFreeSpace},
        {20 * kGiB, 10 * kMiB, C::DS_RunningOutOfDiskSpace, C::DS_NoDiskFreeSpace},
        {20 * kGiB, 500 * kMiB, C::DS_OK, C::DS_OK},
        {-1, -1, C::DS_OK, C::DS_NoDiskFreeSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.free);
        EXPECT_EQ(C::spaceVolumeStatus(c.size, c.free), c.space);
        EXPECT_EQ(C::appDataVolumeStatus(c.size, c.free), c.data);
    }
}

TEST_F(CDiskFreeSpaceCheckTest, theDataVolumeCountsWhatTheWorkingCacheMayStillClaim)
{
    if (m_DataRoot.isEmpty())
        GTEST_SKIP() << "the data folder's volume is not known here";
    struct Case
    {
        const char* what;
        qint64 size;
        qint64 free;
        qint64 claimable;
        CDiskFreeSpaceCheck::DiskFreeSpaceStatus status;
    };
    const Case cases[] = {
        {"500 MiB, 15 free", 500 * kMiB, 15 * kMiB, 0, CDiskFreeSpaceCheck::DS_NoDiskFreeSpace},
        {"500 MiB, 25 free", 500 * kMiB, 25 * kMiB, 0, CDiskFreeSpaceCheck::DS_RunningOutOfDiskSpace},
        {"500 MiB, 100 free", 500 * kMiB, 100 * kMiB, 0, CDiskFreeSpaceCheck::DS_OK},
        {"5 GiB, 150 free, 100 claimable", 5 * kGiB, 150 * kMiB, 100 * kMiB, CDiskFreeSpaceCheck::DS_NoDiskFreeSpace},
        {"a negative claim counts as none", 500 * kMiB, 100 * kMiB, -50 * kMiB, CDiskFreeSpaceCheck::DS_OK},
        // Figures the system does not give are no reason to stop every Space.
        {"unknown figures", -1, -1, 0, CDiskFreeSpaceCheck::DS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTestDiskFreeSpaceCheck checker;
        setSizes(m_DataRoot, c.size, c.free);
        m_Services->claimable = c.claimable;
        const int before = logRows(QStringLiteral("SpaceID = 0"));
        EXPECT_TRUE(checker.check());
        EXPECT_EQ(checker.getAppDataStatus(), c.status);
        EXPECT_EQ(CAppDataManager::instance()->hasError(CAppDataManager::ADE_LowDiskSpace),
                  c.status == CDiskFreeSpaceCheck::DS_NoDiskFreeSpace);
        EXPECT_EQ(logRows(QStringLiteral("SpaceID = 0")) - before, c.status == CDiskFreeSpaceCheck::DS_OK ? 0 : 1);
    }
}

TEST_F(CDiskFreeSpaceCheckTest, theDataVolumeEntryNamesTheVolumeAndIsWrittenAgainAfterAFailure)
{
    if (m_DataRoot.isEmpty())
        GTEST_SKIP() << "the data folder's volume is not known here";
    CTestDiskFreeSpaceCheck checker;
    setSizes(m_DataRoot, 500 * kMiB, 25 * kMiB);
    ASSERT_TRUE(failLogInserts(true));
    {
        CLogCapture log;
        EXPECT_FALSE(checker.check());
        // In words, no fault: on the full disk of the data folder, which
        // holds the database, it is what is to be expected.
        EXPECT_EQ(log.count(QStringLiteral("disk-space entry could not be written")), 1);
        EXPECT_EQ(log.assertions(QStringLiteral("ok")), 0);
    }
    EXPECT_EQ(checker.getAppDataStatus(), CDiskFreeSpaceCheck::DS_OK);
    ASSERT_TRUE(failLogInserts(false));

    EXPECT_TRUE(checker.check());
    EXPECT_EQ(checker.getAppDataStatus(), CDiskFreeSpaceCheck::DS_RunningOutOfDiskSpace);
    EXPECT_EQ(logRows(QStringLiteral("SpaceID = 0 AND Type = 62 AND Flags = 2 AND UserID = 0 AND DeviceID = 0 "
                                     "AND AddressID = %1")
                          .arg(kAddressID)),
              1);
    const unsigned int id = CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log WHERE SpaceID = 0")).toUInt();
    const CDBLog entry = CDBLog::getEntryByID(id, true);
    EXPECT_EQ(entry.getDetail(1).getDetail(), QFile::decodeName(m_DataRoot));
    EXPECT_EQ(entry.getMetas().value(CDBLogMetaType::LMT_TotalDiskSize).getValue(), quint64(500 * kMiB));
    EXPECT_EQ(entry.getMetas().value(CDBLogMetaType::LMT_TotalDiskFreeSize).getValue(), quint64(25 * kMiB));
    // Unchanged: no new entry.
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(logRows(QStringLiteral("SpaceID = 0")), 1);
}

TEST_F(CDiskFreeSpaceCheckTest, spacesOnAVolumeTurningFullGetTheErrorAndOneEntryEachOnce)
{
    const QByteArray volume = volumeWithSpaces(QStringLiteral("volA"), 5001, {3, 4});
    load(5, {{QStringLiteral("SpaceRoot"), m_Base.filePath(QStringLiteral("archived"))},
             {QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_ARCHIVED)}});
    CTestDiskFreeSpaceCheck checker;
    QSignalSpy changed(&checker, &CDiskFreeSpaceCheck::diskFreeSpaceWarningsChanged);
    auto errors = [&]() {
        return QList<bool>{m_World->space(3)->hasSpaceError(CSpace::E_NO_DISK_SPACE),
                           m_World->space(4)->hasSpaceError(CSpace::E_NO_DISK_SPACE),
                           m_World->space(5)->hasSpaceError(CSpace::E_NO_DISK_SPACE)};
    };
    const QString full = QStringLiteral("SpaceID IN (3, 4) AND Type = 63 AND Flags = 2");

    setSizes(volume, 20 * kGiB, 9 * kMiB);
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(errors(), (QList<bool>{true, true, false}));
    EXPECT_EQ(logRows(full), 2);
    EXPECT_EQ(logRows(QStringLiteral("SpaceID = 5")), 0);
    EXPECT_EQ(changed.count(), 1);

    // Still full: no new entries.
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(logRows(full), 2);
    EXPECT_EQ(changed.count(), 2);

    // Fine again: the error goes, nothing is written.
    setSizes(volume, 20 * kGiB, 600 * kMiB);
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(errors(), (QList<bool>{false, false, false}));
    EXPECT_EQ(logRows(QStringLiteral("SpaceID IN (3, 4)")), 2);

    // Running out: the warning entries, no error.
    setSizes(volume, 20 * kGiB, 400 * kMiB);
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(errors(), (QList<bool>{false, false, false}));
    EXPECT_EQ(logRows(QStringLiteral("SpaceID IN (3, 4) AND Type = 62")), 2);
    EXPECT_EQ(checker.getSpaceVolumeStatus().value(5001), CDiskFreeSpaceCheck::DS_RunningOutOfDiskSpace);

    // A volume that does not tell its figures has room.
    setSizes(volume, -1, -1);
    EXPECT_TRUE(checker.check());
    EXPECT_EQ(checker.getSpaceVolumeStatus().value(5001), CDiskFreeSpaceCheck::DS_OK);
}

TEST_F(CDiskFreeSpaceCheckTest, entriesThatCannotBeWrittenAreWrittenAtTheNextCheck)
{
    const QByteArray volume = volumeWithSpaces(QStringLiteral("volB"), 5002, {6, 7});
    CTestDiskFreeSpaceCheck checker;
    setSizes(volume, 20 * kGiB, 9 * kMiB);
    ASSERT_TRUE(failLogInserts(true));
    {
        CLogCapture log;
        EXPECT_FALSE(checker.check());
    }
    // The errors follow the volume all the same; the status waits for the
    // entries.
    EXPECT_TRUE(m_World->space(6)->hasSpaceError(CSpace::E_NO_DISK_SPACE));
    EXPECT_FALSE(checker.getSpaceVolumeStatus().contains(5002));
    ASSERT_TRUE(failLogInserts(false));
    EXPECT_EQ(logRows(QStringLiteral("SpaceID IN (6, 7)")), 0);

    EXPECT_TRUE(checker.check());
    EXPECT_EQ(logRows(QStringLiteral("SpaceID IN (6, 7) AND Type = 63")), 2);
    EXPECT_EQ(checker.getSpaceVolumeStatus().value(5002), CDiskFreeSpaceCheck::DS_NoDiskFreeSpace);
}

TEST_F(CDiskFreeSpaceCheckTest, theTaskComesBackInFiveMinutesOrInTwoAfterAFailure)
{
    const QByteArray volume = volumeWithSpaces(QStringLiteral("volC"), 5003, {8});
    setSizes(volume, 20 * kGiB, 600 * kMiB);
    CTestDiskFreeSpaceCheck checker;
    CTask* task = checker.getTask();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->getTaskType(), CTask::T_DiskFreeSpaceCheck);
    EXPECT_EQ(task->getTaskName(), QStringLiteral("CDiskFreeSpaceCheckTask"));

    auto expectNextRunIn = [&](quint64 before, quint64 delay) {
        const CScheduleInfo next = task->getCurrentScheduleInfo();
        EXPECT_EQ(next.getQueue(), manager()->terminQ());
        EXPECT_GE(next.getExecTime(), before + delay);
        EXPECT_LE(next.getExecTime(), nowMs() + delay);
    };
    quint64 before = nowMs();
    checker.initialize();
    expectNextRunIn(before, 300000);

    task->unschedule();
    task->scheduleAsap(false);
    before = nowMs();
    ASSERT_EQ(performNext(manager()->asapQ()), task);
    expectNextRunIn(before, 300000);

    // A volume running out whose entries cannot be written comes back in two
    // minutes; a full one in half a minute all the same, as a full one
    // whose entries are in does: its Spaces wait for a check to find room,
    // and on the full disk of the data folder no entry can be written.
    const struct {
        const QByteArray* root;
        qint64 size;
        qint64 free;
        quint64 delay;
    } failures[] = {{&volume, 20 * kGiB, 150 * kMiB, 120000},
                    {&volume, 20 * kGiB, 9 * kMiB, 30000},
                    {&m_DataRoot, 100 * kGiB, 1 * kMiB, 30000}};
    ASSERT_TRUE(failLogInserts(true));
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.free);
        setSizes(volume, 20 * kGiB, 600 * kMiB);
        setSizes(*failure.root, failure.size, failure.free);
        task->unschedule();
        task->scheduleAsap(false);
        before = nowMs();
        {
            CLogCapture log;
            ASSERT_EQ(performNext(manager()->asapQ()), task);
            EXPECT_EQ(log.assertions(QStringLiteral("ok")), 0);
        }
        expectNextRunIn(before, failure.delay);
        setSizes(m_DataRoot, 100 * kGiB, 50 * kGiB);
    }
    ASSERT_TRUE(failLogInserts(false));
    task->unschedule();
}

// A write into a Space folder that found no room asks for a check at once;
// while a volume is full the check comes back after half a minute, so that
// the Spaces on it go on soon after room was made, and every five minutes
// again once it has room.
TEST_F(CDiskFreeSpaceCheckTest, aFullVolumeIsCheckedAtOnceOnRequestAndAgainInHalfAMinute)
{
    const QByteArray volume = volumeWithSpaces(QStringLiteral("volD"), 5004, {9});
    CTestDiskFreeSpaceCheck checker;
    CTask* task = checker.getTask();
    ASSERT_NE(task, nullptr);
    auto runRequested = [&](quint64 delay) {
        checker.checkSoon();
        EXPECT_EQ(task->getCurrentScheduleInfo().getQueue(), manager()->asapQ());
        const quint64 before = nowMs();
        ASSERT_EQ(performNext(manager()->asapQ()), task);
        const CScheduleInfo next = task->getCurrentScheduleInfo();
        EXPECT_EQ(next.getQueue(), manager()->terminQ());
        EXPECT_GE(next.getExecTime(), before + delay);
        EXPECT_LE(next.getExecTime(), nowMs() + delay);
    };

    checker.initialize();
    setSizes(volume, 20 * kGiB, 9 * kMiB);
    runRequested(30000);
    EXPECT_TRUE(m_World->space(9)->hasSpaceError(CSpace::E_NO_DISK_SPACE));
    EXPECT_TRUE(checker.isAnyVolumeFull());

    setSizes(volume, 20 * kGiB, 600 * kMiB);
    runRequested(300000);
    EXPECT_FALSE(m_World->space(9)->hasSpaceError(CSpace::E_NO_DISK_SPACE));
    EXPECT_FALSE(checker.isAnyVolumeFull());

    // The data volume counts as well.
    setSizes(m_DataRoot, 100 * kGiB, 1 * kMiB);
    runRequested(30000);
    EXPECT_TRUE(checker.isAnyVolumeFull());
    task->unschedule();
}

// A download that finds no room on the data volume waits for its own room:
// its Space's activity says so once for each wait (with the volume's
// figures), and neither the data volume nor any Space counts as full for it,
// since the disk still takes everything else. A later wait is said again.
TEST_F(CDiskFreeSpaceCheckTest, aDownloadWaitingForRoomIsSaidOnceAndStopsNothingElse)
{
    if (m_DataRoot.isEmpty())
        GTEST_SKIP() << "the data folder's volume is not known here";
    const QByteArray volume = volumeWithSpaces(QStringLiteral("volW"), 5005, {9});
    setSizes(volume, 20 * kGiB, 10 * kGiB);
    CTestDiskFreeSpaceCheck checker;
    setSizes(m_DataRoot, 5 * kGiB, 300 * kMiB);
    ASSERT_TRUE(checker.check());
    const CPath folder(QFile::decodeName(m_DataRoot));
    const QString entries = QStringLiteral("SpaceID = 9 AND Type = 63");

    // The blob is a version of a file of this Space (and of one of another
    // Space, which is not named): the entry names the file by its path in
    // the Space, beside the volume.
    for (const auto& row : {std::make_pair(9u, "/docs/big.iso"), std::make_pair(8u, "/else/where.iso")}) {
        const QString path = QString::fromLatin1(row.second);
        const int cut = path.lastIndexOf(QLatin1Char('/')) + 1;
        const QByteArray file = "gid-" + QByteArray::number(row.first);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, "
                                                     "GlobalID, Path, Name) VALUES (?, 1, ?, 1.0, ?, ?, ?)"),
                                      {row.first, int(CDBFileFlag::Visible), file, path.left(cut), path.mid(cut)}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, "
                                                     "Flags, GlobalID, ResourceID) SELECT ?, ID, 1, 1.0, 0, ?, ? FROM "
                                                     "tbl_file WHERE GlobalID = ?"),
                                      {row.first, QByteArray("v-") + file, QByteArray("blob-a"), file}));
    }
    EXPECT_TRUE(checker.noteDownloadWaitsForRoom(9, "blob-a", folder));
    EXPECT_FALSE(checker.noteDownloadWaitsForRoom(9, "blob-a", folder));
    EXPECT_EQ(logRows(entries), 1);
    const unsigned int id = CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log WHERE %1").arg(entries)).toUInt();
    const CDBLog said = CDBLog::getEntryByID(id, true);
    EXPECT_EQ(said.getMetas().value(CDBLogMetaType::LMT_TotalDiskFreeSize).getValue(), quint64(300 * kMiB));
    EXPECT_EQ(said.getDetail(2).getDetail(), QStringLiteral("/docs/big.iso"));

    ASSERT_TRUE(checker.check());
    EXPECT_EQ(checker.getAppDataStatus(), CDiskFreeSpaceCheck::DS_OK);
    EXPECT_FALSE(CAppDataManager::instance()->hasError(CAppDataManager::ADE_LowDiskSpace));
    EXPECT_FALSE(m_World->space(9)->hasSpaceError(CSpace::E_DATA_VOLUME_FULL));
    EXPECT_FALSE(checker.isAnyVolumeFull());

    // Another download's wait is its own; one that had its room and waits
    // again is said again.
    EXPECT_TRUE(checker.noteDownloadWaitsForRoom(9, "blob-b", folder));
    checker.noteDownloadHasRoom(9, "blob-a");
    EXPECT_TRUE(checker.noteDownloadWaitsForRoom(9, "blob-a", folder));
    EXPECT_EQ(logRows(entries), 3);
    // A blob no file of the Space knows (yet) names only the volume.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE %1 AND DetailID3 IN (SELECT ID FROM "
                                                 "tbl_logdetail WHERE Detail = '/docs/big.iso')")
                                      .arg(entries))
                  .toInt(),
              2);

    // The disk itself below its thresholds is full, as before.
    setSizes(m_DataRoot, 5 * kGiB, 1 * kMiB);
    ASSERT_TRUE(checker.check());
    EXPECT_EQ(checker.getAppDataStatus(), CDiskFreeSpaceCheck::DS_NoDiskFreeSpace);
}
