// The world of the snapshot file tests: settings in a throw-away home (the
// data folder holds the snapshots folder), a database file with Space 3 of
// alice (local user 10, device 20, creator and owner) and bob (user 11,
// device 21), a task that may always run, and helpers for rows and files.
#pragma once

#include "core/CSpace.h"
#include "core/CTask.h"
#include "snapshots/CSnapshot.h"
#include "snapshots/CSnapshotData.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QByteArray>
#include <QList>
#include <QVariantHash>

#include <memory>

class CGoTask : public CTask
{
public:
    void performTask() override {}
    bool isRunnable(bool, bool) override { return m_Go; }
    bool m_Go = true;

protected:
    CGoTask()
        : CTask(T_Snapshot, QStringLiteral("GoTask"), QStringLiteral("runs when told"), -1)
    {
    }
};

class CSnapshotWorld
{
public:
    static constexpr quint32 kSpaceID = 3;
    static const QByteArray kSpaceGlobalID;

    explicit CSnapshotWorld(const QVariantHash& spaceColumns = QVariantHash());
    ~CSnapshotWorld();

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return *m_Spaces; }
    CSpace* space() const { return m_Spaces->space(kSpaceID).data(); }
    CTask* task() const { return m_Task.get(); }
    CGoTask* goTask() const { return m_Task.get(); }

    // Rows of Space 3; each returns its new ID (0 on failure).
    quint32 addFolder(const QString& path, const QString& name, quint32 extraFlags = 0);
    quint32 addFile(const QString& path, const QString& name, quint32 extraFlags = 0);
    quint32 addVersion(quint32 fileID, quint32 versionNo, bool makeCurrent = true);
    quint32 addComment(quint32 fileID, quint32 versionID, double createTime = 1.0e12);
    quint32 addPublication(quint32 fileID, quint32 versionID, const QString& key, const QString& shortUrl,
                           double deleteTime = 0, double expiryTime = 0);
    quint32 addInbox(const QString& path, bool deleted);
    quint32 addLog(quint32 flags, const QString& detail);
    bool addGlobalMeta(int count);

    static int count(const QString& statement, const QVariantList& values = QVariantList());
    // The record types of a file, in order.
    static QList<int> typesOf(const CPath& file);
    static QByteArray readAll(const CPath& file);
    static bool writeAll(const CPath& file, const QByteArray& bytes);

private:
    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_Spaces;
    std::unique_ptr<CGoTask> m_Task;
    bool m_Valid = false;
};
