// The scanner's test world: Space 3 with a real root folder and a real
// database file, rows made from what lies on disk (so a tracked entry is
// unchanged until the test changes it), and the local file-system events
// the scanner left in tbl_eventfs, written as short texts:
//   "+D /a"  created folder       "+F /a/x"  created file
//   "~F /x"  modified file        "-D /a"    deleted folder
//   "mv D /a -> /b"  moved folder ("mv F ..." for a file)
#pragma once

#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "fs/CFileInfo.h"
#include "sync/CFileRecord.h"
#include "sync/CScanner.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <functional>

class CScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        ASSERT_TRUE(space()->isScannerRunnable());
    }

    CSpace* space() { return m_World.space(); }
    // The Space's folder is not there or not its own ("Space Path Not Found").
    bool rootMissing() { return space()->hasSpaceError(CSpace::E_ROOT_MISSING); }
    // The Space's status in words, as the window shows it.
    QString status()
    {
        CSpace::Icon icon;
        CSpace::StatusCode code = CSpace::SC_Ok;
        return space()->getStatusMessage(icon, code);
    }
    QString root() const { return m_World.root(); }
    QString abs(const QString& relative) const { return root() + QLatin1Char('/') + relative; }
    bool write(const QString& relative, const QByteArray& bytes = QByteArray("x")) const
    {
        return m_World.writeFile(relative, bytes);
    }
    bool mkdir(const QString& relative) const { return QDir().mkpath(abs(relative)); }
    bool rename(const QString& from, const QString& to) const { return QDir().rename(abs(from), abs(to)); }

    // The record the scanner makes of a disk entry.
    CFileRecord diskRecord(const QString& relative) const
    {
        return CFileRecord(CFileInfo(abs(relative)), CPath(root()), nullptr);
    }

    // Rows for a disk entry as it is now: a folder on disk, or a file whose
    // version on disk has the file's content, size and modify time.
    void track(const QString& relative) const
    {
        const CFileRecord rec = diskRecord(relative);
        CDBFile row;
        row.setSpaceID(CFSDBWorld::kSpaceID);
        row.setPath(rec.getPath());
        row.setName(rec.getName());
        CDBFileFlag::Flags flags(CDBFileFlag::Visible);
        if (rec.isDirectory())
            flags |= CDBFileFlag::Directory;
        row.setFlags(flags);
        row.setCreateTimeDouble(rec.getCreateTimeDouble());
        row.setCreatorID(CFSDBWorld::kLocalDeviceID);
        row.setGlobalID(QByteArray("G").append(QCryptographicHash::hash(relative.toUtf8(), QCryptographicHash::Md5).toHex()));
        row.setFSID(rec.getFSID());
        row.setAttributes(rec.getAttributes());
        row.setPermissions(rec.getPermissions());
        if (rec.isDirectory()) {
            row.setCurrentVersionIDInFS(0xFFFFFFFF);
            ASSERT_TRUE(row.commitDB()) << relative.toStdString();
            return;
        }
        ASSERT_TRUE(row.commitDB()) << relative.toStdString();
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(row.getID());
        version.setCreatorID(CFSDBWorld::kLocalDeviceID);
        version.setGlobalID(row.getGlobalID() + "V");
        version.setResourceID(row.getGlobalID() + "R");
        version.setSize(rec.getSize());
        version.setFingerprint(rec.getFingerprint());
        version.setCreateTimeDouble(rec.getModifyTimeDouble());
        ASSERT_TRUE(version.commitDB());
        row.setCurrentVersionID(version.getID());
        row.setCurrentVersionIDInFS(version.getID());
        ASSERT_TRUE(row.commitDB());
    }
    // Every entry below the root, parents first.
    void trackAll() const
    {
        QStringList all;
        QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next().mid(root().size() + 1);
        std::sort(all.begin(), all.end());
        for (const QString& relative : all)
            track(relative);
    }

    // A full scan of the given kind, as the scanner task runs it.
    // beforeScan runs once the job is taken, as reports that arrive meanwhile.
    bool fullScan(CScanJob::ScanType type = CScanJob::ST_Manual, bool* changes = nullptr, bool force = false,
                  const std::function<void()>& beforeScan = nullptr)
    {
        space()->triggerScan(CScanJob(type, 0, force));
        EXPECT_EQ(space()->getCurrentScanJob().getType(), type);
        space()->enterPerformScan();
        if (beforeScan)
            beforeScan();
        CScanner scanner(space(), nullptr);
        const bool ok = scanner.process(changes);
        m_LastStatus = scanner.getStatus();
        space()->exitPerformScan();
        return ok;
    }
    // A scan of the reported folders (Space-relative texts).
    bool partialScan(const QStringList& folders, bool* changes = nullptr,
                     const std::function<void()>& beforeScan = nullptr)
    {
        return scanReportedFolders(space(), folders, changes, &m_LastStatus, beforeScan);
    }

public:
    // The same for any Space, as the scanner task runs it; beforeScan runs
    // once the job is taken, as reports that arrive meanwhile.
    static bool scanReportedFolders(CSpace* space, const QStringList& folders, bool* changes,
                                    CScanner::Status* status, const std::function<void()>& beforeScan = nullptr)
    {
        space->triggerScan(CScanJob(CScanJob::ST_FSChange, 0, false));
        EXPECT_EQ(space->getCurrentScanJob().getType(), CScanJob::ST_FSChange);
        QList<CPath> paths;
        for (const QString& folder : folders)
            paths << CPath(folder);
        space->enterPerformScan();
        if (beforeScan)
            beforeScan();
        CScanner scanner(space, nullptr);
        const bool ok = scanner.process(paths, changes);
        if (status)
            *status = scanner.getStatus();
        space->exitPerformScan();
        return ok;
    }

protected:
    static QList<CEvent> storedEvents()
    {
        bool ok = false;
        const QList<CEvent> events = CFSDBWorld::storedFsEvents(&ok);
        EXPECT_TRUE(ok);
        return events;
    }
    static QString describe(const CEvent& event)
    {
        switch (event.getEventType()) {
        case CEventType::ET_FS_FileCreated: {
            const CFSFileCreatedEvent& v = event.m_FSFileCreatedEvent;
            return QStringLiteral("+%1 %2%3").arg(v.isDirectory() ? "D" : "F", v.getPath(), v.getName());
        }
        case CEventType::ET_FS_FileModified: {
            const CFSFileModifiedEvent& v = event.m_FSFileModifiedEvent;
            return QStringLiteral("~%1 %2%3").arg(v.isDirectory() ? "D" : "F", v.getPath(), v.getName());
        }
        case CEventType::ET_FS_FileMoved: {
            const CFSFileMovedEvent& v = event.m_FSFileMovedEvent;
            return QStringLiteral("mv %1 %2%3 -> %4%5")
                .arg(v.isDirectory() ? "D" : "F", v.getPath(), v.getName(), v.getNewPath(), v.getNewName());
        }
        case CEventType::ET_FS_FileDeleted: {
            const CFSFileDeletedEvent& v = event.m_FSFileDeletedEvent;
            return QStringLiteral("-%1 %2%3").arg(v.isDirectory() ? "D" : "F", v.getPath(), v.getName());
        }
        default:
            return QStringLiteral("? %1").arg(static_cast<int>(event.getEventType()));
        }
    }
    static QStringList stored()
    {
        QStringList texts;
        for (const CEvent& event : storedEvents())
            texts << describe(event);
        return texts;
    }

    CFSDBWorld m_World;
    CScanner::Status m_LastStatus = CScanner::Success;
};

// A scanner that may always go on, with no Space gate in the way.
class CRunnableScanner : public CScanner
{
public:
    using CScanner::CScanner;
    bool isRunnable() override { return m_Runnable; }
    bool m_Runnable = true;
};
