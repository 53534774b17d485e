// Everything the Space creator needs for one creation, join, import or
// restoration of a Space: filled once by one of the init operations from
// its source (the user's choices, an existing Space, an invitation, a
// backup's Space element), adjusted by the creator while it works, and
// dropped afterwards. A value on the caller's stack, never shared between
// threads and never stored.
#pragma once

#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "db/CDBFlags.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QSharedPointer>
#include <QString>

class CInvitation;
class QDomElement;

// The mode and flags of a Space joined from an invitation accepted without
// asking the user (setting "auto-accept-invitation-mode").
void getModeAndFlagsForAutoAccept(CSpace::Mode& mode, CSpace::SpaceFlags& flags);

struct CreateSpaceData
{
    enum Kind : qint32 { K_New = 0, K_FromExistingFolder = 1, K_Join = 2, K_Import = 3, K_Restore = 4 };

    CreateSpaceData() = default;

    // A new Space in a new folder, or from the existing folder path/name.
    void init(const QString& name, const CPath& path, unsigned serverID, bool fromExistingFolder,
              bool inviteRegisteredDevices, unsigned versionCount, CSpace::WebAccess webAccess,
              CSpace::DefaultJoinMode defaultJoinMode, unsigned dataRetentionPeriod, bool autoTrash,
              bool deleteGuard, const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace);
    // Restoring or activating a Space that exists locally.
    void init(QSharedPointer<CSpace> space, const QString& name, const CPath& path, const CPath& backupPath,
              const COptional<bool>& offlineAvailable, const COptional<bool>& virtualSpace, bool skipLoadSnapshot,
              quint64 pointInTimeRecoverySnapshotID, bool forExport);
    // Joining the Space of an invitation.
    void init(QSharedPointer<CInvitation> invitation, const QString& name, const CPath& path,
              const CPath& backupPath, const COptional<bool>& offlineAvailable,
              const COptional<bool>& virtualSpace);
    // A "Space" element of a backup file.
    void init(const QDomElement& spaceElement);

    // The URL and key as tbl_space stores them. True when both were
    // encrypted; the key is tried only after the URL succeeded.
    bool getEncryptedSpaceUrlAndKey(QByteArray& encryptedUrl, QByteArray& encryptedKey) const;

    // A new Space key: 32 random bytes in Base64 (44 characters).
    static QString createSpaceKey();

    Kind kind = K_New;
    quint32 spaceID = 0;
    quint32 serverID = 0;
    CTransferUrl spaceUrl;
    QByteArray globalSpaceID;
    QString spaceName;
    CPath path;
    QString originalName;
    QString spaceKey;
    quint32 versionCount = 0xFFFFFFFFu;
    QByteArray globalServerID;
    quint32 logPageSize = 2000;
    CRightMap::ERightFlags spaceRights;
    QDateTime creationTime;
    QString creatorUserName;
    QString creatorUserDisplayName;
    QString creatorRegServer;
    CSpace::Mode mode = CSpace::M_Normal;
    CSpace::SpaceFlags spaceFlags;
    CDBHostFlag::Flags serverFlags;
    quint64 pointInTimeRecoverySnapshotID = 0;
    CSpace::DataRetentionType dataRetentionType = CSpace::DR_None;
    quint32 dataRetentionPeriod = 0;
    quint32 trashExpiry = 0;
    CSpace::DefaultJoinMode defaultJoinMode = CSpace::JM_None;
    QString ownerRegUserName;
    CPath backupSpaceRoot;
    bool deleteInFS = false;
    bool skipLoadSnapshot = false;
    bool forceCreateSnapshot = false;
    bool autoAccepted = false;
    bool inviteRegisteredDevices = false;
    bool inviteFutureDevices = false;
    bool forExport = false;
    // A restore into the folder the person named (the folder argument was
    // given), not one the program chose.
    bool folderNamed = false;
};
