// May the local user do this now, in this Space, on this file or these
// versions? The validators gather the Space's phase, its host-server status
// and errors, the synchronisation state, the local user's rights and a few
// settings into named checks, and CIsAllowed combines them into the rules
// the user interface, the local API and the event generator ask before they
// offer or perform an action. All checks are read-only and take no lock of
// their own; the answers may change right after.
#pragma once

#include "kernel/CActionValidatorSources.h"
#include "misc/cont/COptional.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

class CKernelActionValidator
{
};

class CSpaceActionValidator : public CKernelActionValidator
{
public:
    // Phases of a Space the checks tell apart.
    enum Phase {
        P_ACTIVE = 5,
        P_ARCHIVED = 16,
        P_SERVER_GONE = 22,
        P_ACTIVE_IMPORT_SPACE_FROM_FS = 23,
        P_UNPURGING_SPACE_IN_FS = 24,
        P_UNPURGING_SPACE_FROM_BACKUP = 26,
        P_PIT_RECOVERED = 300,
    };
    // Host-server status flags.
    enum HostStatus : quint32 {
        HS_OutOfPhysicalDiskSpace = 0x8,
        HS_OutOfDiskSpace = 0x10,
        HS_Deleted = 0x4,
        HS_HostMissing = 0x400,
    };
    // Space error flags.
    enum SpaceError : quint32 {
        E_ROOT_MISSING = 0x1,
        E_OFFLINE_ERRORS = 0x20 | 0x400 | 0x800,
    };
    // Right bits.
    enum Right : quint32 {
        R_MemberVisible = 0x1,
        R_MemberInvite = 0x2,
        R_MemberDelete = 0x4,
        R_MemberChangeRights = 0x8,
        R_SpaceDeleteFinally = 0x20,
        R_FilePublishVersion = 0x40,
        R_FileDeleteFinally = 0x80,
        R_FileChange = 0x400,
    };
    static constexpr int s_ProtocolWebDAV = 2;

    explicit CSpaceActionValidator(const QSharedPointer<CValidatedSpace>& space);
    // ID 0 gives no Space; any other ID asks the Space manager.
    explicit CSpaceActionValidator(KLSpaceID spaceID);

    const QSharedPointer<CValidatedSpace>& space() const { return m_Space; }

    bool spacePhaseArchived() const;
    bool spacePhaseServerGone() const;
    bool spacePhaseActive() const;
    bool spacePhaseActiveOrUnpurging() const;
    bool spacePhasePitRecovered() const;

    bool hostServerStatusOK() const;
    // No status flag but the two "out of disk space" ones.
    bool hostServerStatusOkOrFull() const;
    bool hostServerStatusDeleted() const;

    bool spaceErrorNoError() const;
    bool spaceErrorOnline() const;
    bool spaceNoErrorOrOffline() const;
    bool spaceErrorRootMissing() const;

    bool rightFileChange() const;
    bool rightMemberInvite() const;
    bool rightMemberVisible(quint32 memberID) const;
    bool rightMemberVisibleByDevice(quint32 deviceID) const;
    bool rightMemberRemove(quint32 memberID) const;
    // The target must hold no right the local user lacks, and the new
    // rights (when given) must lie within the local user's.
    bool rightMemberChangeRights(quint32 memberID, COptional<quint32> newRights) const;
    bool rightFileDeleteFinally() const;
    bool rightSpaceDeleteFinally() const;
    bool rightFilePublishVersion() const;

    // Need no Space.
    bool iAmInboxUser() const;
    bool isCreateSpaceEnabled() const;

    bool isScannerRunnable() const;
    bool isArchiverRunnable() const;
    bool isDownloaderRunnable() const;
    bool transferEnabled() const;
    bool thisSpaceInviteMembersAllowed() const;
    bool commitLocalChangesAllowed() const;
    bool isDataRetentionEnabled() const;
    bool hostServerIsWebDAV() const;

private:
    quint32 localRights() const;
    quint32 hostStatus() const;
    quint32 effectiveRights(const CValidatedMember& member) const;

    QSharedPointer<CValidatedSpace> m_Space;
};

class CFileActionValidator : public CKernelActionValidator
{
public:
    // ID 0 gives an empty, invalid record.
    explicit CFileActionValidator(quint32 fileID);
    explicit CFileActionValidator(const CValidatedFile& file);

    bool isValid() const { return m_File.valid; }
    bool fileInFS() const;
    bool fileInTrash() const;
    bool fileInArchive() const;

private:
    CValidatedFile m_File;
};

class CVersionActionValidator : public CKernelActionValidator
{
public:
    CVersionActionValidator(quint32 fileID, const QList<quint32>& versionIDs);

    bool hasUndeletedVersions() const { return m_HasUndeletedVersions; }
    bool hasConflictedVersions() const { return m_HasConflictedVersions; }
    bool hasUndeletableVersion() const { return m_HasUndeletableVersion; }
    bool actnDeleteVersionAllowed(const CSpaceActionValidator& space) const;

private:
    bool m_HasUndeletedVersions = false;
    bool m_HasConflictedVersions = false;
    bool m_HasUndeletableVersion = false;
    // Some record could not be read: nothing may be deleted on its account.
    bool m_HasUnreadableRecord = false;
};

class CIsAllowed
{
public:
    static bool fileDeleteFinally(const CSpaceActionValidator& space, const CFileActionValidator& file);
    static bool purgeUnpurge(const CSpaceActionValidator& space);
    static bool fileRename(const CSpaceActionValidator& space);
    static bool editFile(const CSpaceActionValidator& space);
    static bool createFolder(const CSpaceActionValidator& space);
    static bool fileDeleteOrRecoverFromTrash(const CSpaceActionValidator& space);
    static bool fileFileAddComment(const CSpaceActionValidator& space);
    // The reason for a refusal, translated; empty when allowed.
    static bool setInbox(const CSpaceActionValidator& space, QString* reason = nullptr);
    static bool importToInbox(const CSpaceActionValidator& space);
    static bool downloadBlob(const CSpaceActionValidator& space);
    static bool publish(const CSpaceActionValidator& space);
};
