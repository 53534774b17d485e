// The fixture of the move, deletion, folder, file-data, current-version and
// export handler tests: the file-system world of Space 3 (a real folder and
// database file; alice is this device's member, bob another member's, carol
// a member who may only read), a real synchroniser run by a scripted task,
// and helpers that write file rows, versions and files on disk.
#pragma once

#include "CTestFileTimes.h"
#include "CFSDBOperationsWorld.h"
#include "CSynchronizerScript.h"

#include "core/CGlobalIDGenerator.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSwitchBoard.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace synctest {

// Seconds since 1970 of the recorded versions (2026-03-15 12:00:00 UTC).
constexpr qint64 kVersionSeconds = 1773576000;
const QByteArray kReaderDevice = QByteArrayLiteral("DEVICE-READER");
constexpr quint32 kReaderDeviceID = 22;

inline QByteArray newID()
{
    return CGlobalIDGenerator::instance()->createGlobalID();
}


inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct CStoredFile
{
    CDBFile file;
    QList<CDBVersion> versions; // the last one current
    CDBVersion& current() { return versions.last(); }
};

// An event as a device wrote it to the log (bob's by default).
inline CEvent fromLog(CEvent event, const QByteArray& device = CFSDBWorld::kOtherDevice)
{
    event.m_Header.setEventOrigin(CEventType::EO_Log);
    event.setUserGlobalID(device);
    event.setUserName(device == CFSDBWorld::kLocalDevice ? QStringLiteral("alice")
                      : device == kReaderDevice         ? QStringLiteral("carol")
                                                        : QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    return event;
}

// An event of this device's own interface.
inline CEvent fromGui(CEvent event, CEventType::EventOrigin origin = CEventType::EO_Gui)
{
    event.m_Header.setEventOrigin(origin);
    event.setUserGlobalID(CFSDBWorld::kLocalDevice);
    event.setUserName(QStringLiteral("alice"));
    event.setEventTimeStamp(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    if (event.m_Header.getEventGroupGlobalID().isEmpty())
        event.m_Header.setEventGroupGlobalID(newID());
    return event;
}

class SyncHandlers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.spaces().addMember(CFSDBWorld::kSpaceID, 12, QStringLiteral("carol"), 0x001,
                                               kReaderDeviceID, QString::fromLatin1(kReaderDevice)));
        reload();
    }
    void TearDown() override
    {
        m_Sync.reset();
        delete m_Task;
    }

    void reload()
    {
        m_World.spaces().reload();
        m_Sync.reset();
        delete m_Task;
        m_Task = CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script);
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
    }
    bool setSpace(const QString& column, const QVariant& value)
    {
        if (!CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = 3").arg(column), {value}))
            return false;
        reload();
        return true;
    }
    bool apply(CEvent& event) { return m_Sync->process(event); }
    CFSDBOperations::Status status() const { return m_Sync->m_Status; }

    // A file row with n versions of the given content; with onDisk the
    // current version's file is written below the root as recorded.
    CStoredFile addFile(const QString& path, const QString& name, int n = 1, bool onDisk = false,
                        quint32 extraFlags = 0, const QByteArray& bytes = QByteArray("content"))
    {
        CStoredFile stored;
        stored.file = CFSDBWorld::addEntry(path, name, quint32(CDBFileFlag::Visible) | extraFlags);
        stored.file.setPermissions(QFileDevice::Permissions(0x6644));
        for (int i = 1; i <= n; ++i) {
            CDBVersion version;
            version.setSpaceID(CFSDBWorld::kSpaceID);
            version.setFileID(stored.file.getID());
            version.setCreatorID(CFSDBWorld::kOtherDeviceID);
            version.setGlobalID(newID());
            version.setResourceID(newID());
            version.setVersionNo(static_cast<unsigned int>(i));
            version.setSize(bytes.size());
            version.setFingerprint(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
            version.setCreateTimeDouble(static_cast<double>(kVersionSeconds) * 1000.0);
            EXPECT_TRUE(version.commitDB());
            stored.versions.append(version);
        }
        stored.file.setVersionNo(static_cast<unsigned int>(n));
        if (n > 0)
            stored.file.setCurrentVersionID(stored.versions.last().getID());
        if (onDisk && n > 0) {
            const QString relative = path.mid(1) + name;
            EXPECT_TRUE(m_World.writeFile(relative, bytes));
            EXPECT_TRUE(setModifySeconds(m_World.root() + QLatin1Char('/') + relative, kVersionSeconds));
            stored.file.setCurrentVersionIDInFS(stored.versions.last().getID());
            stored.file.setFSID(m_World.fsidOf(relative));
        }
        EXPECT_TRUE(stored.file.commitDB());
        return stored;
    }
    // A folder row, on disk (and made there) when asked.
    CDBFile addDir(const QString& path, const QString& name, bool onDisk, quint32 extraFlags = 0)
    {
        CDBFile dir = CFSDBWorld::addEntry(path, name, quint32(CDBFileFlag::Visible | CDBFileFlag::Directory) | extraFlags);
        dir.setPermissions(QFileDevice::Permissions(0x7755));
        dir.setCurrentVersionIDInFS(onDisk ? 0xFFFFFFFF : 0);
        EXPECT_TRUE(dir.commitDB());
        if (onDisk)
            EXPECT_TRUE(QDir().mkpath(m_World.root() + path + name));
        return dir;
    }

    static QList<int> logTypes()
    {
        QList<int> types;
        for (const CDBLog& entry : CFSDBWorld::logEntries())
            types.append(int(entry.getType()));
        return types;
    }
    static QList<quint64> metas(const CDBLog& entry, CDBLogMetaType::LogMetaType type)
    {
        QList<quint64> values;
        const CDBLog::Metas all = entry.getMetas();
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            if (it.key() == type)
                values.append(it.value().getValue());
        }
        return values;
    }
    static int rows(const QString& statement, const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(statement, values).toInt();
    }

    CFSDBWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'H')}}};
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
};

} // namespace synctest
