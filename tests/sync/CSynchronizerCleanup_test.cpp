// What the synchroniser removes by rule: files past their retention period
// go into the trash, versions beyond the server version count are deleted,
// blobs and publications of deleted versions are cleaned up; and when the
// offline cache needs a version's blob. A local edit that was not yet taken
// in is never lost to any of them.
#include "CTestFileTimes.h"
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"
#include "CSynchronizerScript.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CServerClock.h"
#include "db/CDBAPI.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CFileRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

using VF = CDBVersionFlag;
using FF = CDBFileFlag;

// Seconds since 1970 of the recorded versions (2024-05-01 12:00:00 UTC).
const qint64 kCleanupVersionSeconds = 1714564800;

QByteArray newGlobalID()
{
    return CGlobalIDGenerator::instance()->createGlobalID();
}

QByteArray cleanupMd5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}


qint64 june2024()
{
    return QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}

// This computer's clock, and the server heard on it.
class CCleanupClockGuard
{
public:
    CCleanupClockGuard(CDBAPI::Clock clock, CSpace* space) : m_Previous(CDBAPI::setClock(clock))
    {
        CServerClock::noteAccepted(space->getEncodedServerString(), 0);
    }
    ~CCleanupClockGuard()
    {
        CDBAPI::setClock(m_Previous);
        CServerClock::forgetAll();
    }

private:
    CDBAPI::Clock m_Previous;
};

class CCleanupHashCompare
{
public:
    explicit CCleanupHashCompare(bool on)
        : m_Previous(CSettings::instance()->getSettingAsBool(CSetting::HashCompareFiles))
    {
        CSettings::instance()->setSetting(CSetting::HashCompareFiles, on);
    }
    ~CCleanupHashCompare() { CSettings::instance()->setSetting(CSetting::HashCompareFiles, m_Previous); }

private:
    bool m_Previous;
};

struct CCleanupFile
{
    CDBFile file;
    QList<CDBVersion> versions;  // numbered 1..n
};

// A file of bob's with n versions (the current one given by its number, 0:
// the last) and a document date.
CCleanupFile addCleanupFile(const QString& path, const QString& name, int n, int current = 0, int year = 2024,
                    int month = 5)
{
    CCleanupFile stored;
    stored.file = CFSDBWorld::addEntry(path, name, FF::Visible);
    for (int i = 1; i <= n; ++i) {
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(stored.file.getID());
        version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        version.setCreateTimeDouble(static_cast<double>(kCleanupVersionSeconds) * 1000.0);
        version.setGlobalID(newGlobalID());
        version.setResourceID(newGlobalID());
        version.setVersionNo(static_cast<unsigned int>(i));
        version.setSize(10);
        version.setFingerprint(cleanupMd5(QByteArray(10, char('a' + i))));
        EXPECT_TRUE(version.commitDB());
        stored.versions.append(version);
    }
    stored.file.setVersionNo(static_cast<unsigned int>(n));
    if (n > 0)
        stored.file.setCurrentVersionID(stored.versions.at((current == 0 ? n : current) - 1).getID());
    stored.file.setDocumentYear(static_cast<unsigned int>(year));
    stored.file.setDocumentMonth(static_cast<unsigned int>(month));
    EXPECT_TRUE(stored.file.commitDB());
    return stored;
}

// Puts the content of the file's version on disk as its local copy, with
// the version's size and modify second.
bool putOnDisk(const CFSDBWorld& world, CCleanupFile& stored, int number, const QByteArray& content)
{
    const CDBVersion& version = stored.versions.at(number - 1);
    const QString relative = stored.file.getPath().mid(1) + stored.file.getName();
    const QString path = world.root() + QLatin1Char('/') + relative;
    if (!world.writeFile(relative, content) || !setModifySeconds(path, kCleanupVersionSeconds))
        return false;
    CDBVersion edited = version;
    edited.setSize(content.size());
    edited.setFingerprint(cleanupMd5(content));
    if (!edited.commitDB())
        return false;
    stored.versions[number - 1] = edited;
    stored.file.setCurrentVersionIDInFS(version.getID());
    stored.file.setFSID(world.fsidOf(relative));
    return stored.file.commitDB();
}

CDBVersion reloadedCleanupVersion(const CDBVersion& version)
{
    return CDBVersion::getEntryByID(version.getID());
}

QList<CEvent> eventsOut()
{
    QList<CEvent> events;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID"), &ok);
    if (!ok || !query.execute())
        return events;
    while (query.next()) {
        CEvent event;
        event.loadEvent(query.value(0).toByteArray());
        events.append(event);
    }
    return events;
}

int logCount(CDBLogType::LogType type)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ?"), {int(type)}).toInt();
}

class SyncCleanup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        m_Task = CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script);
        renew();
    }
    void TearDown() override
    {
        m_Sync.reset();
        delete m_Task;
    }
    void renew() { m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task); }
    bool setSpace(const QString& column, const QVariant& value)
    {
        if (!CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = 3").arg(column), {value}))
            return false;
        m_World.spaces().reload();
        renew();
        return true;
    }
    bool setLocalRights(quint32 rights)
    {
        if (!CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = 10"), {rights}))
            return false;
        m_World.spaces().reload();
        renew();
        return true;
    }
    CFSDBOperations::Status status() const { return m_Sync->m_Status; }

    // A Space global ID of the generator's form: its blobs may go into the
    // version cache.
    CFSDBWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'C')}}};
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
};

} // namespace

// ---- Retention trashing ------------------------------------------------------------------------

TEST_F(SyncCleanup, retentionTrashesFilesWhoseDocumentMonthHasPassed)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    CCleanupFile november = addCleanupFile(QStringLiteral("/"), QStringLiteral("nov.txt"), 1, 0, 2023, 11);
    CCleanupFile december = addCleanupFile(QStringLiteral("/"), QStringLiteral("dec.txt"), 1, 0, 2023, 12);

    bool more = false;
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more)) << int(status());
    EXPECT_TRUE(more);
    const CDBFile trashed = CFSDBWorld::reload(november.file);
    EXPECT_TRUE(trashed.isTrashed());
    EXPECT_EQ(trashed.getTrasherID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(trashed.getTrashTime().toMSecsSinceEpoch(), june2024());
    EXPECT_FALSE(CFSDBWorld::reload(december.file).isTrashed());
    EXPECT_EQ(logCount(CDBLogType::LT_FileTrashed), 1);
    const QList<CEvent> out = eventsOut();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.first().getEventType(), CEventType::ET_MoveFile);

    // The next pass finds nothing left.
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_FALSE(more);
}

// A row whose first version is not taken in yet (its only version delayed,
// or none at all) has no document date: no period has passed for it.
TEST_F(SyncCleanup, retentionNeverTrashesARowWithoutAVersionOrADocumentDate)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    CCleanupFile old = addCleanupFile(QStringLiteral("/"), QStringLiteral("old.txt"), 1, 0, 2020, 1);
    CCleanupFile undated = addCleanupFile(QStringLiteral("/"), QStringLiteral("undated.txt"), 1, 0, 0, 0);
    CCleanupFile bare = addCleanupFile(QStringLiteral("/"), QStringLiteral("bare.txt"), 0, 0, 2020, 1);
    CCleanupFile delayed = addCleanupFile(QStringLiteral("/"), QStringLiteral("delayed.txt"), 1, 0, 0, 0);
    CDBVersion waiting = delayed.versions.first();
    waiting.setResourceID(QByteArray());
    ASSERT_TRUE(waiting.commitDB());
    delayed.file.setCurrentVersionID(0);
    ASSERT_TRUE(delayed.file.commitDB());

    bool more = false;
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more)) << int(status());
    EXPECT_TRUE(CFSDBWorld::reload(old.file).isTrashed());
    for (const CCleanupFile* kept : {&undated, &bare, &delayed})
        EXPECT_FALSE(CFSDBWorld::reload(kept->file).isTrashed()) << kept->file.getName().toStdString();
    EXPECT_EQ(eventsOut().size(), 1);
}

// Retention trashing and trash expiry act for every member: they judge time
// by the server's clock as this member knows it, and do nothing while this
// computer's clock differs from it or the difference is not known.
TEST_F(SyncCleanup, theRulesByAgeActOnlyOnTheServersClock)
{
    const qint64 year = 365LL * 86400000;
    struct Case
    {
        const char* name;
        bool heard;
        qint64 diffMs;
        bool acts;
    };
    const Case cases[] = {
        {"heard, the same clock", true, 0, true},
        {"heard, within the margin", true, -120000, true},
        {"heard, a year behind this computer", true, -year, false},
        {"heard, a year ahead of this computer", true, year, false},
        {"never heard", false, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCleanupClockGuard clock(june2024, m_World.space());
        CServerClock::forgetAll();
        if (c.heard)
            CServerClock::noteAccepted(m_World.space()->getEncodedServerString(), c.diffMs);
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 0));
        ASSERT_TRUE(setSpace(QStringLiteral("TrashExpiry"), 30));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        // In the trash since May: past an expiry of 30 days in June.
        CCleanupFile trashed = addCleanupFile(QStringLiteral("/"), QStringLiteral("t%1.txt").arg(n), 1);
        trashed.file.setFlag(FF::Trashed, true);
        trashed.file.setTrashTime(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        ASSERT_TRUE(trashed.file.commitDB());
        bool more = false;
        EXPECT_TRUE(m_Sync->processAutomaticTrashCleanup(more)) << int(status());
        EXPECT_EQ(more, c.acts);
        EXPECT_EQ(reloadedCleanupVersion(trashed.versions.first()).getFlags().testFlag(VF::DeleteInProgress)
                      || reloadedCleanupVersion(trashed.versions.first()).getFlags().testFlag(VF::Deleted),
                  c.acts);

        ASSERT_TRUE(setSpace(QStringLiteral("TrashExpiry"), 0));
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
        CCleanupFile expired = addCleanupFile(QStringLiteral("/"), QStringLiteral("e%1.txt").arg(n++), 1, 0, 2023, 1);
        EXPECT_TRUE(m_Sync->processAutomaticFileTrashing(more)) << int(status());
        EXPECT_EQ(CFSDBWorld::reload(expired.file).isTrashed(), c.acts);
        EXPECT_EQ(m_World.space()->getAgeRuleClockState(),
                  int(c.acts ? CServerClock::Known : (c.heard ? CServerClock::Differs : CServerClock::Unknown)));
        if (!c.acts)
            EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
        // Leave nothing behind for the next case.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file WHERE Path = '/'")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_version")));
    }
}

TEST_F(SyncCleanup, retentionTrashesAtMostAThousandFilesAPass)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 24));
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("f%1").arg(i), FF::Visible).isValid());
    // 2020 and 2021 are both past a period of two years.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral(
        "UPDATE tbl_file SET CurrentVersionID = 1, DocumentMonth = 1, DocumentYear = 2021 - (ID % 2)")));
    const auto trashedCount = [] {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Flags & 2")).toInt();
    };
    bool more = false;
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_TRUE(more);
    EXPECT_EQ(trashedCount(), 1000);
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_TRUE(more);
    EXPECT_EQ(trashedCount(), 1500);
    ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_FALSE(more);
}

TEST_F(SyncCleanup, withoutTheRightNothingIsTrashedOrCleanedUp)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    ASSERT_TRUE(setLocalRights(0x1));
    CCleanupFile old = addCleanupFile(QStringLiteral("/"), QStringLiteral("old.txt"), 1, 0, 2020, 1);
    bool more = true;
    EXPECT_TRUE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_FALSE(more);
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_FALSE(CFSDBWorld::reload(old.file).isTrashed());
    more = true;
    EXPECT_TRUE(m_Sync->processAutomaticTrashCleanup(more));
    EXPECT_FALSE(more);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

// The local copy of an expired file: a copy that still holds its version
// goes with the file into the trash; an edit not yet taken in keeps the
// file where it is, and its folder is scanned.
TEST_F(SyncCleanup, retentionNeverTrashesALocalEditNotYetTakenIn)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    const QByteArray recorded("0123456789");
    struct Case
    {
        const char* what;
        QByteArray content;
        qint64 secondsLater;
        bool unmodifiedWithoutHash;
        bool unmodifiedWithHash;
    };
    const Case cases[] = {
        {"as recorded", recorded, 0, true, true},
        {"same size, two seconds later", "abcdefghij", 2, false, false},
        {"other size, time kept", "0123456789 and more", 0, false, false},
        {"old content back with a new time", recorded, 60, true, true},
        {"same size and second, other content", "9876543210", 0, true, false},
    };
    int n = 0;
    for (bool hash : {false, true}) {
        CCleanupHashCompare setting(hash);
        for (const Case& c : cases) {
            SCOPED_TRACE(
                QStringLiteral("%1, hash-compare-files %2").arg(QLatin1String(c.what)).arg(hash).toStdString());
            CCleanupFile stored = addCleanupFile(QStringLiteral("/d%1/").arg(n), QStringLiteral("f.txt"), 1, 0, 2023, 1);
            ++n;
            ASSERT_TRUE(putOnDisk(m_World, stored, 1, recorded));
            const QString relative = stored.file.getPath().mid(1) + stored.file.getName();
            const QString path = m_World.root() + QLatin1Char('/') + relative;
            ASSERT_TRUE(m_World.writeFile(relative, c.content));
            ASSERT_TRUE(setModifySeconds(path, kCleanupVersionSeconds + c.secondsLater));
            m_World.space()->getFSNotifications();

            renew();
            bool more = false;
            const bool result = m_Sync->processAutomaticFileTrashing(more);
            const bool unmodified = hash ? c.unmodifiedWithHash : c.unmodifiedWithoutHash;
            const CDBFile after = CFSDBWorld::reload(stored.file);
            if (unmodified) {
                EXPECT_TRUE(result) << int(status());
                EXPECT_TRUE(after.isTrashed());
                EXPECT_FALSE(QFileInfo::exists(path));
                EXPECT_EQ(after.getCurrentVersionIDInFS(), 0u);
            } else {
                EXPECT_FALSE(result);
                EXPECT_EQ(status(), CFSDBOperations::Delay);
                EXPECT_FALSE(after.isTrashed());
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), c.content);
                EXPECT_FALSE(m_World.space()->getFSNotifications().isEmpty());
                // Taken in, trash it by hand so the next case starts clean.
                CDBFile done = after;
                done.setFlag(FF::Trashed, true);
                ASSERT_TRUE(done.commitDB());
            }
        }
    }
}

TEST_F(SyncCleanup, oneDelayedFileDoesNotHoldUpTheOthers)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    CCleanupFile edited = addCleanupFile(QStringLiteral("/"), QStringLiteral("edited.txt"), 1, 0, 2023, 1);
    ASSERT_TRUE(putOnDisk(m_World, edited, 1, "0123456789"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("edited.txt"), "changed here, longer"));
    CCleanupFile plain = addCleanupFile(QStringLiteral("/"), QStringLiteral("plain.txt"), 1, 0, 2023, 1);

    bool more = false;
    EXPECT_FALSE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_EQ(status(), CFSDBOperations::Delay);
    EXPECT_TRUE(more);
    EXPECT_TRUE(CFSDBWorld::reload(plain.file).isTrashed());
    EXPECT_FALSE(CFSDBWorld::reload(edited.file).isTrashed());
    EXPECT_TRUE(m_World.exists(QStringLiteral("edited.txt")));
}

TEST_F(SyncCleanup, anEditKeptFromTheTrashBecomesAVersionOfItsOwn)
{
    ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
    CCleanupClockGuard clock(june2024, m_World.space());
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("edit.txt"), 1, 0, 2023, 1);
    ASSERT_TRUE(putOnDisk(m_World, stored, 1, "0123456789"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("edit.txt"), "edited here"));
    bool more = false;
    EXPECT_FALSE(m_Sync->processAutomaticFileTrashing(more));
    EXPECT_EQ(status(), CFSDBOperations::Delay);

    // The archiver takes the edit in as a new version made on the one on disk.
    CRunnableOps archiver(m_World.space(), m_Task);
    const CFSVolumeInfo volume = m_World.space()->getVolumeInfo();
    const CFileRecord record(CFileInfo(CPath(m_World.root() + QStringLiteral("/edit.txt")), false),
                             CPath(m_World.root()), &volume);
    CDBFile file;
    CDBVersion version;
    ASSERT_TRUE(archiver.fileFromFS(record, file, version));
    CDBInbox inbox;
    bool delayed = false;
    ASSERT_TRUE(archiver.createFileVersion(file, version, inbox, delayed, QString(), QString()))
        << int(archiver.getStatus());
    const QList<CDBVersion> versions = CDBVersion::getEntriesDesc(stored.file.getID(), VF::VF_All);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions.first().getFingerprint(), cleanupMd5("edited here"));
    EXPECT_EQ(versions.first().getParentVersionID(), stored.versions[0].getID());

    // The retried run leaves the file with its new version where it is.
    renew();
    EXPECT_TRUE(m_Sync->processAutomaticFileTrashing(more)) << int(status());
    EXPECT_FALSE(CFSDBWorld::reload(stored.file).isTrashed());
    EXPECT_TRUE(m_World.exists(QStringLiteral("edit.txt")));
}

// ---- Version limits ----------------------------------------------------------------------------

TEST_F(SyncCleanup, theVersionLimitDeletesSurplusVersionsOldestFirstNeverTheCurrentOne)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 3));
    struct Case
    {
        const char* what;
        int current;
        QList<int> deleted;
    };
    const Case cases[] = {
        {"the newest current", 10, {1, 2, 3, 4, 5, 6, 7}},
        {"an old one current", 5, {1, 2, 3, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f%1.txt").arg(c.current), 10, c.current);
        const int eventsBefore = eventsOut().size();
        const int entriesBefore = logCount(CDBLogType::LT_VersionDeleted);
        renew();
        ASSERT_TRUE(m_Sync->checkAndHandleDeleteVersionsByVersionLimit(stored.file)) << int(status());
        EXPECT_EQ(status(), CFSDBOperations::Success);

        QList<int> deleted;
        for (int i = 1; i <= 10; ++i) {
            const CDBVersion v = reloadedCleanupVersion(stored.versions.at(i - 1));
            if (v.getFlags().testFlag(VF::DeleteInProgress)) {
                deleted.append(i);
                EXPECT_EQ(v.getDeleterID(), CFSDBWorld::kLocalDeviceID);
            }
        }
        EXPECT_EQ(deleted, c.deleted);

        const QList<CEvent> out = eventsOut().mid(eventsBefore);
        ASSERT_EQ(out.size(), c.deleted.size());
        QSet<QByteArray> groups;
        for (int i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].getEventType(), CEventType::ET_DeleteFileVersion);
            EXPECT_EQ(out[i].m_DeleteFileVersionEvent.getVersionGlobalID(),
                      stored.versions.at(c.deleted.at(i) - 1).getGlobalID());
            groups.insert(out[i].m_Header.getEventGroupGlobalID());
        }
        EXPECT_EQ(groups.size(), 1);
        EXPECT_EQ(logCount(CDBLogType::LT_VersionDeleted) - entriesBefore, c.deleted.size());
    }
}

TEST_F(SyncCleanup, theVersionLimitWaitsForALocalEditOfTheVersionOnDisk)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 1));
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f.txt"), 3);
    ASSERT_TRUE(putOnDisk(m_World, stored, 2, "0123456789"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt"), "edited locally"));
    renew();
    EXPECT_FALSE(m_Sync->checkAndHandleDeleteVersionsByVersionLimit(stored.file));
    EXPECT_EQ(status(), CFSDBOperations::Delay);
    EXPECT_TRUE(reloadedCleanupVersion(stored.versions[0]).getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_FALSE(reloadedCleanupVersion(stored.versions[1]).getFlags().testFlag(VF::DeleteInProgress));
    QFile file(m_World.root() + QStringLiteral("/f.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("edited locally"));
    EXPECT_FALSE(m_World.space()->getFSNotifications().isEmpty());
}

TEST_F(SyncCleanup, theLimitOverAllFilesGoesOnAfterAFailureAndReportsIt)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 1));
    CCleanupFile edited = addCleanupFile(QStringLiteral("/"), QStringLiteral("edited.txt"), 2);
    ASSERT_TRUE(putOnDisk(m_World, edited, 1, "0123456789"));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("edited.txt"), "edited locally"));
    CCleanupFile plain = addCleanupFile(QStringLiteral("/"), QStringLiteral("plain.txt"), 2);
    renew();
    EXPECT_FALSE(m_Sync->checkAndHandleDeleteVersionsByVersionLimit());
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_TRUE(reloadedCleanupVersion(plain.versions[0]).getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_FALSE(reloadedCleanupVersion(edited.versions[0]).getFlags().testFlag(VF::DeleteInProgress));
}

TEST_F(SyncCleanup, theVersionLimitStaysOutOfRetentionSpaces)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 1));
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 12));
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f.txt"), 3);
    CLogCapture log;
    EXPECT_FALSE(m_Sync->checkAndHandleDeleteVersionsByVersionLimit(stored.file));
    EXPECT_EQ(log.assertions(QStringLiteral("!m_Space->isDataRetentionEnabled()")), 1);
    EXPECT_FALSE(m_Sync->checkAndHandleDeleteVersionsByVersionLimit());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

// ---- Blobs and publications of deleted versions ------------------------------------------------

TEST_F(SyncCleanup, aBlobIsDeletedOnTheServerOnlyWhenNoLiveVersionUsesIt)
{
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f.txt"), 3);
    CDBVersion shared = stored.versions[1];
    shared.setResourceID(stored.versions[0].getResourceID());
    ASSERT_TRUE(shared.commitDB());
    CDBVersion first = stored.versions[0];
    first.setFlag(VF::Deleted, true);
    ASSERT_TRUE(first.commitDB());

    const auto deletions = [] {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE Type = 7")).toInt();
    };
    ASSERT_TRUE(m_Sync->checkAndHandleDeleteBlobOnServer(first));
    EXPECT_EQ(deletions(), 0);

    shared.setFlag(VF::Deleted, true);
    ASSERT_TRUE(shared.commitDB());
    ASSERT_TRUE(m_Sync->checkAndHandleDeleteBlobOnServer(shared));
    EXPECT_EQ(deletions(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GlobalID FROM tbl_transferout WHERE Type = 7")).toByteArray(),
              first.getResourceID());
    EXPECT_TRUE(m_Sync->m_ScheduleTransferOut);
}

TEST_F(SyncCleanup, aVersionNeverPublishedLeavesTheStatusAlone)
{
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f.txt"), 1);
    m_Sync->m_CurrentEvent = CSyncWorld::deleteVersion(stored.versions[0].getGlobalID());
    m_Sync->m_Status = CFSDBOperations::Skip;
    EXPECT_TRUE(m_Sync->deletePublishedVersion(true, stored.versions[0]));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_transferout")), 0);
}

TEST_F(SyncCleanup, bytesTheLocalCrypterCannotReadComeBackUnchanged)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not encrypted at all"), QByteArray(64, '\x01')})
        EXPECT_EQ(CSynchronizer::recrypt(bytes), bytes);
}

// ---- Offline downloads -------------------------------------------------------------------------

TEST(SyncOfflineRule, whenAVersionsBlobIsNeeded)
{
    const unsigned int visible = FF::Visible;
    const unsigned int offline = FF::OfflineAvailable;
    const unsigned int pinned = VF::VersionOfflineAvailable;
    struct Case
    {
        const char* what;
        unsigned int spaceFlags;
        unsigned int version;
        unsigned int current;
        unsigned int inFS;
        unsigned int file;
        unsigned int flags;
        bool required;
    };
    const Case cases[] = {
        {"offline Space, current, not on disk", 0x1, 5, 5, 0, visible, 0, true},
        {"offline file, current, older on disk", 0, 5, 5, 4, visible | offline, 0, true},
        {"offline Space, already on disk", 0x1, 5, 5, 5, visible, 0, false},
        {"offline Space, not current", 0x1, 4, 5, 0, visible, 0, false},
        {"offline Space, virtual file", 0x1, 5, 5, 0, visible | unsigned(FF::Virtual), 0, false},
        {"offline Space, invalid path", 0x1, 5, 5, 0, visible | unsigned(FF::InvalidPathName), 0, false},
        {"not offline", 0, 5, 5, 0, visible, 0, false},
        {"pinned old version", 0, 4, 5, 0, visible, pinned, true},
        {"temporarily pinned", 0, 4, 5, 0, visible, VF::TemporaryPinned, true},
        {"pinned, already offline", 0, 4, 5, 0, visible, pinned | unsigned(VF::OfflineArchived), false},
        {"pinned, virtual file", 0, 5, 5, 0, visible | unsigned(FF::Virtual), pinned, true},
        {"trashed file", 0x1, 5, 5, 0, visible | unsigned(FF::Trashed), pinned, false},
        {"deleted version", 0x1, 5, 5, 0, visible, unsigned(VF::Deleted) | pinned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(COfflineArchiveManager::checkPackageRequired(c.spaceFlags, c.version, c.current, c.inFS,
                                                               FF::Flags(QFlag(int(c.file))),
                                                               VF::Flags(QFlag(int(c.flags)))),
                  c.required);
    }
}

TEST_F(SyncCleanup, aCurrentVersionOfAnOfflineSpaceIsFetchedUnlessItIsThere)
{
    ASSERT_TRUE(setSpace(QStringLiteral("Flags"), 0x1));
    CCleanupFile stored = addCleanupFile(QStringLiteral("/"), QStringLiteral("f.txt"), 1);
    CDBVersion version = stored.versions[0];
    version.setFlag(VF::Archived, true);
    ASSERT_TRUE(m_Sync->checkAndHandleDownloadOfflineAvailableVersion(stored.file, version));
    EXPECT_FALSE(m_Sync->m_ScheduleDownloader);

    version.setFlag(VF::Archived, false);
    ASSERT_TRUE(m_Sync->checkAndHandleDownloadOfflineAvailableVersion(stored.file, version)) << int(status());
    EXPECT_TRUE(m_Sync->m_ScheduleDownloader);
}

namespace {

// bob's new file from the log, stamped stamp by his clock and taken in at
// seen (null: an event queued before this member kept that time).
CEvent clockCaseNewFile(const QString& name, const QDateTime& stamp, const QDateTime& seen, bool trashed)
{
    CEvent ev = CSyncWorld::createFile(newGlobalID(), newGlobalID(), QStringLiteral("/"), name, trashed);
    ev.setEventTimeStamp(stamp);
    ev.m_Header.setTakenInTime(seen);
    CCreateFileVersionEvent& e = ev.m_CreateFileVersionEvent;
    e.setFileCreatorID(CFSDBWorld::kOtherDevice);
    e.setVersionCreatorID(CFSDBWorld::kOtherDevice);
    e.setResourceGlobalID(newGlobalID());
    e.setSize(10);
    e.setFingerPrint(QByteArray(16, 'w'));
    e.setFileCreateTime(stamp);
    e.setVersionCreateTime(stamp);
    e.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (trashed) {
        e.setFileTrasherID(CFSDBWorld::kOtherDevice);
        e.setFileTrashTime(stamp);
    }
    return ev;
}

bool clockCaseInDeletion(const CDBFile& file)
{
    const QList<CDBVersion> versions = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_All);
    for (const CDBVersion& version : versions)
        if (version.getFlags().testFlag(VF::DeleteInProgress) || version.getFlags().testFlag(VF::Deleted))
            return true;
    return false;
}

} // namespace

// The times a sender's clock wrote (the stamp that starts a new file's
// retention period, the trash time of what it trashed) are judged against
// the moment the server took the event, as this member knew that moment: a
// member whose clock runs a year behind or ahead never has its new work
// trashed, purged or released by the delete guard before its time by the
// right clock. A file whose period truly passed is still trashed, a trash
// entry truly past its expiry still purged.
TEST_F(SyncCleanup, aSendersWrongClockNeverTrashesPurgesOrReleasesItsNewWork)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(june2024(), Qt::UTC);
    struct Case
    {
        const char* name;
        int seenDaysAgo;  // -1: no taken-in time
        int senderDays;   // the sender's clock against the server's
        bool expired;     // by a retention of a month / a trash expiry of 30 days
        int documentMonthsAgo;
    };
    const Case cases[] = {
        {"a year behind, taken in now", 0, -365, false, 0},
        {"a year ahead, taken in now", 0, 365, false, 0},
        {"two days behind, taken in now", 0, -2, false, 0},
        {"right clocks, taken in 13 months ago", 400, 0, true, 13},
        {"a year ahead, taken in 13 months ago", 400, 365, true, 13},
        {"right clocks, queued without a taken-in time", -1, -400, true, 13},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime seen = c.seenDaysAgo < 0 ? QDateTime() : now.addDays(-c.seenDaysAgo);
        const QDateTime stamp = (seen.isValid() ? seen : now).addDays(c.senderDays);
        const QDate document = now.date().addMonths(-c.documentMonthsAgo);

        // A retention of a month, automatic trashing, the delete guard.
        ASSERT_TRUE(setSpace(QStringLiteral("TrashExpiry"), 0));
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionType"), 1));
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 1));
        CEvent added = clockCaseNewFile(QStringLiteral("kept%1.txt").arg(n), stamp, seen, false);
        ASSERT_TRUE(m_Sync->process(added)) << int(status());
        CDBFile kept = CDBFile::getEntryByGlobalID(added.m_CreateFileVersionEvent.getFileGlobalID());
        ASSERT_TRUE(kept.isValid());
        EXPECT_EQ(kept.getDocumentYear(), unsigned(document.year()));
        EXPECT_EQ(kept.getDocumentMonth(), unsigned(document.month()));
        // Shown as when it came into the Space.
        const CDBVersion first = CDBVersion::getEntryByGlobalID(added.m_CreateFileVersionEvent.getVersionGlobalID());
        EXPECT_EQ(first.getAddedToSpaceTime().toUTC().date(), (seen.isValid() ? seen : stamp).date());
        EXPECT_EQ(m_World.space()->hasExceededDataRetentionPeriod(kept), c.expired);
        bool more = false;
        ASSERT_TRUE(m_Sync->processAutomaticFileTrashing(more)) << int(status());
        EXPECT_EQ(CFSDBWorld::reload(kept).isTrashed(), c.expired);

        // A plain Space whose trash expires after 30 days: a file sent
        // into the trash, one moved there.
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 0));
        ASSERT_TRUE(setSpace(QStringLiteral("TrashExpiry"), 30));
        CEvent trashed = clockCaseNewFile(QStringLiteral("bin%1.txt").arg(n), stamp, seen, true);
        ASSERT_TRUE(m_Sync->process(trashed)) << int(status());
        CEvent live = clockCaseNewFile(QStringLiteral("live%1.txt").arg(n), stamp, seen, false);
        ASSERT_TRUE(m_Sync->process(live)) << int(status());
        CDBFile moved = CDBFile::getEntryByGlobalID(live.m_CreateFileVersionEvent.getFileGlobalID());
        CEvent move = CSyncWorld::moveFile(moved.getGlobalID(), QString(), QString(), true);
        move.setEventTimeStamp(stamp);
        move.m_Header.setTakenInTime(seen);
        move.m_MoveFileEvent.setPath(moved.getPath());
        move.m_MoveFileEvent.setName(moved.getName());
        move.m_MoveFileEvent.setSourceTrashed(false);
        move.m_MoveFileEvent.setFileTrasherID(CFSDBWorld::kOtherDevice);
        move.m_MoveFileEvent.setFileTrashTime(stamp);
        ASSERT_TRUE(m_Sync->process(move)) << int(status());
        const CDBFile inBin = CDBFile::getEntryByGlobalID(trashed.m_CreateFileVersionEvent.getFileGlobalID());
        moved = CFSDBWorld::reload(moved);
        ASSERT_TRUE(inBin.isTrashed());
        ASSERT_TRUE(moved.isTrashed());
        ASSERT_TRUE(m_Sync->processAutomaticTrashCleanup(more)) << int(status());
        EXPECT_EQ(clockCaseInDeletion(inBin), c.expired);
        EXPECT_EQ(clockCaseInDeletion(moved), c.expired);
        ++n;
    }
}

// A move within the trash keeps the trash time the row had here: another
// member's carries the same old time, and a file trashed long ago stays
// due. This device's own move read back is bounded like any other: its time
// came from this computer's clock before the server was heard, a year
// behind, and its own clean-up on the right clock never purges it early.
TEST_F(SyncCleanup, aMoveWithinTheTrashKeepsItsTimeUnlessItIsOwnAndFarBeforeItCameBack)
{
    CCleanupClockGuard clock(june2024, m_World.space());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(june2024(), Qt::UTC);
    const QDateTime yearAgo = now.addDays(-365);
    ASSERT_TRUE(setSpace(QStringLiteral("TrashExpiry"), 30));
    const struct
    {
        const char* name;
        QByteArray device;
        const char* user;
        bool purged;
    } cases[] = {
        {"another member's", CFSDBWorld::kOtherDevice, "bob", true},
        {"this device's own, read back", CFSDBWorld::kLocalDevice, "alice", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = QStringLiteral("binned%1.txt").arg(n);
        const QString after = QStringLiteral("renamed%1.txt").arg(n++);
        const bool own = c.device == CFSDBWorld::kLocalDevice;
        // This device's own rename was applied here when it was made.
        CCleanupFile stored = addCleanupFile(QStringLiteral("/"), own ? after : before, 1);
        stored.file.setFlag(FF::Trashed, true);
        stored.file.setTrashTime(yearAgo);
        stored.file.setTrasherID(CFSDBWorld::kLocalDeviceID);
        ASSERT_TRUE(stored.file.commitDB());
        CEvent move = CSyncWorld::moveFile(stored.file.getGlobalID(), QString(), after, true);
        move.setUserGlobalID(c.device);
        move.setUserName(QString::fromLatin1(c.user));
        move.setEventTimeStamp(now);
        move.m_Header.setTakenInTime(now);
        move.m_MoveFileEvent.setPath(stored.file.getPath());
        move.m_MoveFileEvent.setName(before);
        move.m_MoveFileEvent.setSourceTrashed(true);
        move.m_MoveFileEvent.setFileTrasherID(c.device);
        move.m_MoveFileEvent.setFileTrashTime(yearAgo);
        ASSERT_TRUE(m_Sync->process(move)) << int(status());
        const CDBFile moved = CFSDBWorld::reload(stored.file);
        ASSERT_TRUE(moved.isTrashed());
        EXPECT_EQ(moved.getName(), after);
        EXPECT_EQ(moved.getTrashTime(), c.purged ? yearAgo : now);
        bool more = false;
        ASSERT_TRUE(m_Sync->processAutomaticTrashCleanup(more)) << int(status());
        EXPECT_EQ(clockCaseInDeletion(moved), c.purged);
    }
}
