// The Space manager's one task that carries out the work of each Space's
// phase and hands Spaces on: it makes the folder of a joined Space, deletes,
// archives or backs up Space folders and caches, deletes Spaces on their
// server, finishes point-in-time recoveries and blob clean-ups. Around that
// it checks pending invitations (accepting them in the web-portal agent),
// re-reads the settings of archived Spaces and writes the periodic CSV
// exports of activities and read confirmations.
//
// It visits Spaces without a Space lock; each operation it calls locks for
// itself. A step that fails leaves the Space in its phase and is tried on a
// later run; the Space's delete state makes repeated attempts go on where
// the last one stopped.
#pragma once

#include "core/CSpacePhaseUtils.h"
#include "core/CTask.h"

#include <QDate>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>

class CSpace;
class CSpaceManager;

class CSpacePhaseTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr quint64 s_NextRun = 300000;
    static constexpr quint64 s_NextRunAfterError = 120000;

    explicit CSpacePhaseTask(CSpaceManager* manager);

    void performTask() override;

    // Each step: true when done or nothing is to be done yet, false when a
    // part failed and is to be tried again.
    bool performSpaceInit(const QSharedPointer<CSpace>& space);
    bool performUnPurgeSpaceInFS(const QSharedPointer<CSpace>& space);
    bool performSpaceDelete(const QSharedPointer<CSpace>& space, bool archiveSpace, bool backupFs, bool delInFs,
                            bool reenterSpace, bool deleteCache, bool deleteOnServer, bool spaceGone);
    // Resumable: the Space's delete state records how far it got (deleted
    // on the host, members told, local user removed).
    bool deleteSpaceOnServer(const QSharedPointer<CSpace>& space);
    bool performRecoverPointInTimeSnapshot(const QSharedPointer<CSpace>& space);
    bool performCleanupBlobs(const QSharedPointer<CSpace>& space);
    bool performAutoExport(bool exportActivities, bool exportReadConfirmations);
    // The invitation checks of a run: every pending invitation on a full
    // check, else those whose Space settings were not read yet. With
    // autoAccept (the web-portal agent) plain invitations to join whose
    // settings are known are accepted. False when a step failed.
    bool checkInvitations(bool fullCheck, bool autoAccept);

    // The file an export of the kind ("Activities", "Read Confirmations")
    // of the Space writes on the day: "<kind>_<Space name>_<yyyyMMdd>.csv"
    // in the folder, the name made one safe component; empty when the
    // result would lie outside the folder.
    static CPath exportFilePath(const CPath& folder, const QString& kind, const QString& spaceName,
                                const QDate& day);

    // Whether archived Spaces were logged by an earlier run of this process.
    static bool loggedArchived() { return s_LoggedArchived.load(); }
    static void setLoggedArchived(bool logged) { s_LoggedArchived.store(logged); }
    qint64 lastFullCheckTime() const { return m_LastFullCheckTime; }

private:
    // The work of the Space's phase; false when it failed.
    bool performPhase(const QSharedPointer<CSpace>& space, CSpace::Phase phase);

    CSpaceManager* m_Manager;
    CSpacePhaseUtils m_Utils;
    qint64 m_LastFullCheckTime = 0;
    static std::atomic<bool> s_LoggedArchived;
};
