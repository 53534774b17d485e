// The end of a Space's data: the export archive of a server snapshot, the
// trash interval and flags, legal data retention and forgetting the members
// of a deleted Space.
#include "CSpaceTestSupport.h"

#include "core/AActivityExport.h"
#include "core/CServerClock.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CQDateTimeConverter.h"
#include "support/CTestStatementTrace.h"

#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes two CSV lines and remembers what it was asked for.
class CRecordingActivityExport : public AActivityExport
{
public:
    QMutex* mutex() override { return &m_Mutex; }
    bool exportSpaceActivities(quint32 spaceID, qint64 first, qint64 last, QIODevice* device) override
    {
        m_SpaceID = spaceID;
        m_First = first;
        m_Last = last;
        // The export holds the feed's mutex while it writes.
        m_MutexHeld = !m_Mutex.tryLock();
        if (!m_MutexHeld)
            m_Mutex.unlock();
        return device->write("Date,User,Activity\n2024-02-01,alice,created\n") > 0;
    }
    QMutex m_Mutex;
    quint32 m_SpaceID = 0;
    qint64 m_First = 0;
    qint64 m_Last = 0;
    bool m_MutexHeld = false;
};

double stored(const QDateTime& time)
{
    return CQDateTimeConverter::convertQDateTimeToDouble(time);
}

quint16 le16(const QByteArray& bytes, int at)
{
    return quint16(quint8(bytes[at])) | quint16(quint8(bytes[at + 1])) << 8;
}

class CSpaceExportTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_Feed = std::make_shared<CRecordingActivityExport>();
        CActivityExportService::install(m_Feed);
    }
    void TearDown() override
    {
        CActivityExportService::install(nullptr);
        CDBAPI::setClock(nullptr);
        CSpaceTest::TearDown();
    }
    // A Space named after its folder, in an export run of a snapshot made
    // 2024-03-01 10:20:30.
    QSharedPointer<CSpace> exporting(quint32 id, const QString& name, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(name);
        QDir().mkpath(root);
        columns.insert(QStringLiteral("SpaceRoot"), root);
        if (!columns.contains(QStringLiteral("Phase")))
            columns.insert(QStringLiteral("Phase"), CSpace::P_ACTIVE | (CSpace::PF_Export << 16));
        columns.insert(QStringLiteral("PointInTimeSnapshotCreateTime"),
                       stored(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC)));
        columns.insert(QStringLiteral("CreationTime"), stored(QDateTime(QDate(2024, 1, 15), QTime(8, 0), Qt::UTC)));
        return loadWithMember(id, 0x7FF, columns);
    }
    static qint64 s_Now;
    static qint64 testClock() { return s_Now; }
    static void setToday(const QDate& date)
    {
        s_Now = QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        CDBAPI::setClock(testClock);
    }

    QTemporaryDir m_Dir;
    std::shared_ptr<CRecordingActivityExport> m_Feed;
};

qint64 CSpaceExportTest::s_Now = 0;

} // namespace

TEST_F(CSpaceExportTest, exportsTheActivitiesIntoOneDeflatedEntry)
{
    const QSharedPointer<CSpace> space = exporting(3, QStringLiteral("Team"));
    EXPECT_EQ(space->getExportFile().absolutePathAndName(), m_Dir.filePath(QStringLiteral("Team/Export_Team_20240301102030.zip")));
    ASSERT_TRUE(space->exportSpaceActivitiesToArchive());
    EXPECT_EQ(m_Feed->m_SpaceID, 3u);
    EXPECT_EQ(m_Feed->m_First, QDate(2024, 1, 15).toJulianDay());
    EXPECT_EQ(m_Feed->m_Last, QDate(2024, 3, 1).toJulianDay());
    EXPECT_TRUE(m_Feed->m_MutexHeld);

    const QString zip = m_Dir.filePath(QStringLiteral("Team/Export_Team_20240301102030.zip"));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-l"), zip});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Activities_Team_20240301102030.csv ")));

    // The local header: deflated (8), no data descriptor (flag bit 3).
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
    EXPECT_EQ(le16(bytes, 6) & 0x8, 0);
    EXPECT_EQ(le16(bytes, 8), 8);
}

TEST_F(CSpaceExportTest, namesAndTheirTimeParts)
{
    // A valid modification time adds its part even when it equals the
    // creation time.
    const QDateTime created(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC);
    const QSharedPointer<CSpace> both =
        exporting(4, QStringLiteral("Team"), {{QStringLiteral("PointInTimeSnapshotModifyTime"), stored(created)}});
    EXPECT_EQ(both->getExportFileBasename(QStringLiteral("p_"), QStringLiteral(".s")),
              QStringLiteral("p_Team_20240301102030-20240301102030.s"));

    // A Space name with "/" keeps the archive inside the Space folder.
    const QSharedPointer<CSpace> slashed = loadWithMember(
        5, 0x7FF, {{QStringLiteral("OriginalName"), QStringLiteral("../../evil")},
                   {QStringLiteral("Phase"), CSpace::P_ACTIVE | (CSpace::PF_Export << 16)}});
    const QStringList parts = slashed->getExportFile().components(true);
    EXPECT_FALSE(parts.contains(QStringLiteral(".."))) << parts.join('|').toStdString();
    EXPECT_EQ(parts.last(), QStringLiteral("Export_.._.._evil.zip"));

    // Outside an export run: names still, but an assertion, and no archive.
    const QSharedPointer<CSpace> plain = loadWithMember(6, 0x7FF);
    CLogCapture log;
    EXPECT_FALSE(plain->getExportFileBasename(QString(), QString()).isEmpty());
    EXPECT_TRUE(plain->getExportArchive(true).isNull());
    EXPECT_FALSE(plain->exportSpaceActivitiesToArchive());
    EXPECT_GE(log.assertions(QStringLiteral("getPhaseOptions().testFlag(CSpace::PF_Export)")), 3);
    EXPECT_FALSE(plain->hasSpaceError(CSpace::E_EXPORT_FAILED));
}

TEST_F(CSpaceExportTest, appendingToAMissingArchiveFails)
{
    const QSharedPointer<CSpace> space = exporting(7, QStringLiteral("Team"));
    CLogCapture log;
    EXPECT_TRUE(space->getExportArchive(false).isNull());
    EXPECT_TRUE(space->hasSpaceError(CSpace::E_EXPORT_FAILED));
    EXPECT_EQ(log.count(QStringLiteral("Failed to open zip file")), 1);
}

TEST_F(CSpaceExportTest, trashIntervalNeedsTheRightAndNoRetention)
{
    const QSharedPointer<CSpace> space = loadWithMember(8, 0x7FF);
    CLogCapture log;
    ASSERT_TRUE(space->setTrashExpiry(14, true));
    EXPECT_EQ(space->getTrashExpiry(), 14u);
    EXPECT_EQ(column(8, QStringLiteral("TrashExpiry")).toInt(), 14);
    EXPECT_TRUE(waiting(space->getTask(CTask::T_Synchronizer)));
    // The activity entry names the old and new interval.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 8 AND Type = 64 AND "
                                                 "Flags & 2")).toInt(),
              1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Value FROM tbl_logmeta WHERE Type = 27")).toInt(), 14);
    // Unchanged: nothing written.
    {
        CTestStatementTrace trace;
        EXPECT_TRUE(space->setTrashExpiry(14, true));
        EXPECT_TRUE(trace.startingWith(QStringLiteral("UPDATE")).isEmpty());
    }
    // A refused write changes nothing, not even the activity log.
    ASSERT_TRUE(failSpaceUpdates(true));
    EXPECT_FALSE(space->setTrashExpiry(20, true));
    ASSERT_TRUE(failSpaceUpdates(false));
    EXPECT_EQ(space->getTrashExpiry(), 14u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 8")).toInt(), 1);

    // Without the delete-finally right only 0 is allowed.
    const QSharedPointer<CSpace> member = loadWithMember(9, 0x541, {{QStringLiteral("TrashExpiry"), 0}});
    EXPECT_FALSE(member->setTrashExpiry(5, false));
    EXPECT_EQ(log.assertions(QStringLiteral(
                  "(interval == 0) || getLocalUserRights().testFlag(CRightMap::eFileDeleteFinally)")),
              1);
    // With retention on, likewise; 0 passes both.
    const QSharedPointer<CSpace> retained =
        loadWithMember(10, 0x7FF, {{QStringLiteral("DataRetentionPeriod"), 12}, {QStringLiteral("TrashExpiry"), 3}});
    EXPECT_FALSE(retained->setTrashExpiry(5, false));
    EXPECT_EQ(log.assertions(QStringLiteral("!isDataRetentionEnabled() || (interval == 0)")), 1);
    EXPECT_TRUE(retained->setTrashExpiry(0, true));
    EXPECT_EQ(retained->getTrashExpiry(), 0u);

    // The flags of the automatic trash work are separate.
    space->setAutomaticTrashCleanupInProgress(true);
    EXPECT_TRUE(space->isAutomaticTrashCleanupInProgress());
    EXPECT_FALSE(space->isAutomaticFileTrashingInProgress());

    // The last trash run is a statistic, stored without touching the set
    // time.
    EXPECT_EQ(space->getLastTrashTaskTime(), 0);
    EXPECT_TRUE(space->setLastTrashTaskTime(1700000000000LL));
    EXPECT_EQ(space->getLastTrashTaskTime(), 1700000000000LL);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = 8 AND "
                                                 "SpaceMetaName = 'com.keldarine.space-last-trash-task-time'"))
                  .toLongLong(),
              1700000000000LL);
}

TEST_F(CSpaceExportTest, retentionPeriods)
{
    struct Case
    {
        const char* name;
        quint32 period;
        int type;
        bool directory;
        QDate today;
        int year;
        int month;
        bool over;
    };
    const Case cases[] = {
        {"retention off", 0, 1, false, QDate(2024, 3, 10), 2024, 3, true},
        {"a directory", 3, 1, true, QDate(2024, 3, 10), 2024, 3, true},
        {"not legal", 3, 0, false, QDate(2024, 3, 10), 2000, 1, false},
        {"3 months: November is over", 3, 1, false, QDate(2024, 3, 10), 2023, 11, true},
        {"3 months: December is not", 3, 1, false, QDate(2024, 3, 10), 2023, 12, false},
        {"12 months: last December is not over in January", 12, 1, false, QDate(2024, 1, 5), 2023, 12, false},
        {"12 months: two years back", 12, 1, false, QDate(2024, 1, 5), 2022, 12, true},
        {"23 months end after two years, not one", 23, 1, false, QDate(2024, 6, 1), 2022, 1, false},
        {"23 months: three years back", 23, 1, false, QDate(2024, 6, 1), 2021, 12, true},
        {"24 months: whole years", 24, 1, false, QDate(2024, 6, 1), 2021, 12, true},
        {"no document date is never over", 3, 1, false, QDate(2024, 3, 10), 0, 0, false},
        {"no document month is never over", 3, 1, false, QDate(2024, 3, 10), 2001, 0, false},
    };
    quint32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSharedPointer<CSpace> space = load(
            ++id, {{QStringLiteral("DataRetentionPeriod"), c.period}, {QStringLiteral("DataRetentionType"), c.type}});
        setToday(c.today);
        CServerClock::noteAccepted(space->getEncodedServerString(), 0);
        CDBFile file;
        file.setDocumentYear(unsigned(c.year));
        file.setDocumentMonth(unsigned(c.month));
        if (c.directory)
            file.setFlags(CDBFileFlag::Flags(CDBFileFlag::Directory));
        EXPECT_EQ(space->hasExceededDataRetentionPeriod(file), c.over);
    }
}

// A deletion the guard lets through goes to every member: the period is
// judged by the server's clock, and the guard holds while it is not known.
TEST_F(CSpaceExportTest, theGuardHoldsWhileTheServersClockIsNotKnown)
{
    const QSharedPointer<CSpace> space =
        load(40, {{QStringLiteral("DataRetentionPeriod"), 3}, {QStringLiteral("DataRetentionType"), 1}});
    setToday(QDate(2024, 3, 10));
    CDBFile old;
    old.setDocumentYear(2020);
    old.setDocumentMonth(1);
    const QString server = space->getEncodedServerString();
    CServerClock::forgetAll();
    EXPECT_FALSE(space->hasExceededDataRetentionPeriod(old));
    CServerClock::noteAccepted(server, -365LL * 86400000);
    EXPECT_FALSE(space->hasExceededDataRetentionPeriod(old));
    CServerClock::noteAccepted(server, 0);
    EXPECT_TRUE(space->hasExceededDataRetentionPeriod(old));
    // This computer's clock moved a year back since the server was heard.
    setToday(QDate(2023, 3, 10));
    EXPECT_FALSE(space->hasExceededDataRetentionPeriod(old));
    CServerClock::forgetAll();
}

TEST_F(CSpaceExportTest, aDeletedSpaceKeepsOnlyCreatorAndLocalUser)
{
    const QSharedPointer<CSpace> space = loadWithMember(30, 0x7FF, {{QStringLiteral("SpaceCreator"), 3010}});
    ASSERT_TRUE(m_World->addMember(30, 3011, QStringLiteral("bob"), 0x541, 3111, QStringLiteral("DEV-B")));
    ASSERT_TRUE(space->reinitFromDB());
    ASSERT_EQ(space->getUsers().size(), 2);
    ASSERT_TRUE(space->setLastTrashTaskTime(5));
    ASSERT_TRUE(space->spaceDataDeleted(true));
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    ASSERT_EQ(users.keys(), QList<quint32>{3010});
    EXPECT_EQ(users.value(3010)->getUserStatus(), CSpaceUser::U_INACTIVE);
    EXPECT_TRUE(users.value(3010)->getDevices().isEmpty());
    CMember member;
    EXPECT_FALSE(space->getLocalMember(member));
    EXPECT_EQ(space->getLastTrashTaskTime(), 0);
    EXPECT_EQ(space->getReadConfirmationMode(), CSpace::RM_Automatic);
}
