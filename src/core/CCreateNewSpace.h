// The Space creator: brings one Space into this client per request. It
// creates a new Space (on its host server, in a new folder or from an
// existing one), joins the Space of an invitation, makes the Spaces a backup
// import brings in, and restores or activates a Space that exists locally.
// Each operation runs to its end in the caller's thread and returns a bool;
// after false, getErrorMsg() is the text to show.
//
// The creator holds no state beyond the message of its last operation (and,
// during a creation, which folder that attempt made, so a failure removes
// that folder and nothing else). Its signals reach their consumers through
// the switchboard, after the operation has returned.
#pragma once

#include "core/CSpace.h"
#include "core/CreateSpaceData.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CInvitation;

class CCreateNewSpace : public QObject
{
    Q_OBJECT

public:
    CCreateNewSpace();

    // The Space flags of a join with that default join mode (JM_None: the
    // setting "default-join-mode").
    static CSpace::SpaceFlags getFlagsByDefaultJoinMode(CSpace::DefaultJoinMode joinMode);

    // A new Space; networkError, when given, tells after a failed server
    // request whether the network was at fault.
    bool createSpace(const QString& name, const CPath& path, quint32 serverID, bool fromExistingFolder,
                     bool inviteRegisteredDevices, quint32 versionCount, CSpace::WebAccess webAccess,
                     CSpace::DefaultJoinMode defaultJoinMode, quint32 dataRetentionPeriod, bool autoTrash,
                     bool deleteGuard, const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace,
                     quint32& spaceID, bool* networkError);
    // Runs the creation for a filled record and cleans up after a failure.
    bool createSpace(CreateSpaceData& data, quint32& spaceID, bool* networkError);
    bool acceptInvitationToSpace(QSharedPointer<CInvitation> invitation, const QString& name, const CPath& path,
                                 const CPath& backupPath, const COptional<bool>& offlineAvailable,
                                 const COptional<bool>& virtualSpace, quint32& spaceID);
    bool restoreOrActivateSpace(QSharedPointer<CSpace> space, const QString& name, const CPath& path,
                                const CPath& backupPath, const COptional<bool>& offlineAvailable,
                                const COptional<bool>& virtualSpace, bool skipLoadSnapshot,
                                quint64 pointInTimeRecoverySnapshotID, bool forExport);

    // The users the configuration names for a new Space ("master-user",
    // "auto-invite-users"), resolved to address-book IDs; false only when
    // the master user is not found.
    bool lookUpUsersForAutoInvite(QList<quint32>& userIDs);
    // Queues their invitations and the one of the user's own devices; false
    // for a null Space or when the master user's invitation is not queued.
    bool autoInviteUsers(QSharedPointer<CSpace> space, const QList<quint32>& userIDs, bool inviteRegisteredDevices,
                         bool inviteFutureDevices);

    QString getErrorMsg() const { return m_ErrorMsg; }
    // The error without local paths, for answers to web pages.
    QString getErrorReason() const { return m_ErrorMsg == m_ReasonOf ? m_ErrorReason : m_ErrorMsg; }

    // ---- Import of a backup's "Space" elements
    // count receives the elements imported or found present; errors, when
    // given, one message per element that failed. shouldContinue is asked
    // before each element; false ends the run with false at once. With
    // skipDeleted, a Space the user deleted stays deleted (and counts).
    bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                      std::function<bool()> shouldContinue, QStringList* errors);
    bool importSpace(const QDomElement& spaceElement, bool skipDeleted, quint32& spaceID);
    // The global IDs of the current registration's deleted Spaces.
    QSet<QByteArray> getDeletedSpaceGlobalIDs() const;

signals:
    void doSpaceAdded(quint32 space_id);
    void doSpaceModified(quint32 space_id);
    void pointInTimeRecoverySnapshotsChanged(quint32 space_id);
    void hostInfoChanged();
    void virtualSpaceChanged(quint32 space_id, bool isVirtualSpace);

private:
    bool importSpaceInternal(CreateSpaceData& data, COptional<QSet<QByteArray>>& deletedSpaces, bool skipDeleted,
                             quint32& spaceID);
    bool createSpaceInternal(CreateSpaceData& data, quint32& spaceID, bool* networkError);
    // True when the Space is new to this client.
    bool checkSpaceAlreadyExists(const CreateSpaceData& data, quint32& spaceID);
    bool restoreSpace(CreateSpaceData& data);
    // Sets m_ErrorMsg (and the reason of that message, when it names a
    // local path) and returns false.
    bool fail(const QString& message);
    bool fail(const QString& message, const QString& reason);

    QString m_ErrorMsg;
    // The reason without paths, and the message it belongs to.
    QString m_ErrorReason;
    QString m_ReasonOf;
    // The Space folder this attempt made; the only one a failure removes.
    CPath m_CreatedFolder;
    // This attempt inserted the Space's row (and filed the Space).
    bool m_RowInserted = false;
};
