// The world of the offline-available task tests: the archive tests' data
// folder with empty version, transfer and offline caches, Space 3 with a
// global ID of the generator's form and a real root folder, the local member
// alice (user 10, device 20), downloads over any network, and a task whose
// runs are made as a worker makes them while its schedule wishes are
// recorded.
#pragma once

#include "core/CSpace.h"
#include "support/CTestSpaces.h"
#include "sync/COfflineAvailableSpaceTask.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class CRecordingOfflineTask : public COfflineAvailableSpaceTask
{
public:
    using COfflineAvailableSpaceTask::COfflineAvailableSpaceTask;
    void schedule(quint64 ms) override { schedules.append(static_cast<qint64>(ms)); }
    void scheduleAsap(bool) override { schedules.append(-1); }
    // One run as a worker makes it.
    void run();
    // One step (or anything else) with the Space held as during a run.
    bool within(const std::function<bool()>& step);
    // -1 stands for "as soon as possible".
    QList<qint64> schedules;
};

class COfflineAvailableWorld
{
public:
    static constexpr quint32 kSpaceID = 3;
    static const QByteArray kSpaceGlobalID;

    explicit COfflineAvailableWorld(const QVariantHash& spaceColumns = QVariantHash());
    ~COfflineAvailableWorld();

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }
    QSharedPointer<CSpace> space() const { return m_Spaces.space(kSpaceID); }
    CRecordingOfflineTask& task() { return *m_Task; }
    QString root() const { return m_Dir.path() + QStringLiteral("/Space"); }
    QString backup() const { return m_Dir.path() + QStringLiteral("/Backup"); }
    QString offlineCache() const;

    // A file or folder row of Space 3 (Visible added) with the given IDs.
    static bool addFile(quint32 id, const QString& path, const QString& name, quint32 flags, quint32 current = 0,
                        quint32 inFS = 0);
    // A version row; its global ID is entryName(id), its blob `resource`
    // (empty for a delayed version), content `bytes` (size and MD5).
    static bool addVersion(quint32 id, quint32 fileID, const QByteArray& resource, quint32 flags,
                           const QByteArray& bytes = QByteArray("content"), quint32 versionNo = 1);
    // Stores `bytes` as the blob of version `id` in a fresh package; its ID.
    QByteArray cachePackage(quint32 id, const QByteArray& bytes);
    // A file below the root (folders made as needed).
    bool writeFile(const QString& relative, const QByteArray& bytes = QByteArray("content")) const;
    QByteArray readFile(const QString& relative) const;
    bool exists(const QString& relative) const;

    static quint32 inFS(quint32 fileID);
    static quint32 versionFlags(quint32 versionID);
    static int count(const QString& statement, const QVariantList& values = QVariantList());
    static bool setPhase(CSpace* space, CSpace::Phase phase, CSpace::PhaseOptions options = CSpace::PF_None);

private:
    QTemporaryDir m_Dir;
    QTemporaryDir m_Sources;
    CTestSpaces m_Spaces;
    std::unique_ptr<CRecordingOfflineTask> m_Task;
    bool m_Valid = false;
};

// tbl_file and tbl_version flag bits the offline tests set and check.
constexpr quint32 kDirectory = 1;
constexpr quint32 kTrashed = 2;
constexpr quint32 kVersionOffline = 16;
constexpr quint32 kOfflineArchived = 64;
constexpr quint32 kOfflineAvailable = 128;
