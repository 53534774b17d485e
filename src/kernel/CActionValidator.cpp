#include "kernel/CActionValidator.h"

#include "core/CNetworkState.h"
#include "core/CRightMap.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QMutex>

// ---- Sources ------------------------------------------------------------------

namespace {
// Until the Space manager, the item cache and the user manager exist there
// is nothing to validate against.
class CNoSources : public CActionValidatorSources
{
public:
    QSharedPointer<CValidatedSpace> getSpace(KLSpaceID) override { return {}; }
    CValidatedFile getFile(quint32) override { return {}; }
    CValidatedVersion getVersion(quint32) override { return {}; }
    CValidatedVersion getNewestVersion(quint32, bool* ok) override
    {
        if (ok)
            *ok = false;
        return {};
    }
    bool iAmInboxUser() override { return false; }
};

QMutex s_SourcesMutex;
std::shared_ptr<CActionValidatorSources> s_Sources;

bool settingAsBool(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings && settings->getSettingAsBool(id);
}

QString settingAsString(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}
} // namespace

std::shared_ptr<CActionValidatorSources> CActionValidatorSources::current()
{
    QMutexLocker lock(&s_SourcesMutex);
    if (!s_Sources)
        s_Sources = std::make_shared<CNoSources>();
    return s_Sources;
}

void CActionValidatorSources::install(std::shared_ptr<CActionValidatorSources> sources)
{
    QMutexLocker lock(&s_SourcesMutex);
    s_Sources = std::move(sources);
}

// ---- Space ------------------------------------------------------------------------

CSpaceActionValidator::CSpaceActionValidator(const QSharedPointer<CValidatedSpace>& space)
    : m_Space(space)
{
}

CSpaceActionValidator::CSpaceActionValidator(KLSpaceID spaceID)
    : m_Space(spaceID == 0 ? QSharedPointer<CValidatedSpace>() : CActionValidatorSources::current()->getSpace(spaceID))
{
}

namespace {

bool isMasterUser(quint32 rights)
{
    return CRightMap::isMasterUser(CRightMap::ERightFlags(rights));
}

bool isSubOrEqualMask(quint32 have, quint32 want)
{
    return CRightMap::isSubOrEqualMask(CRightMap::ERightFlags(have), CRightMap::ERightFlags(want));
}

} // namespace

quint32 CSpaceActionValidator::localRights() const
{
    return m_Space ? m_Space->getLocalUserRights(true) : 0;
}

quint32 CSpaceActionValidator::hostStatus() const
{
    return m_Space ? m_Space->getSpaceStatus(2) : 0;
}

quint32 CSpaceActionValidator::effectiveRights(const CValidatedMember& member) const
{
    if (member.isInboxUser)
        return CRightMap::s_ReadWriteRights;
    if (member.memberID == m_Space->getSpaceOwner() && !isMasterUser(member.rights))
        return CRightMap::s_AdministratorRights;
    return member.rights;
}

bool CSpaceActionValidator::spacePhaseArchived() const
{
    return m_Space && m_Space->getPhase() == P_ARCHIVED;
}

bool CSpaceActionValidator::spacePhaseServerGone() const
{
    return m_Space && m_Space->getPhase() == P_SERVER_GONE;
}

bool CSpaceActionValidator::spacePhaseActive() const
{
    if (!m_Space)
        return false;
    const int phase = m_Space->getPhase();
    return phase == P_ACTIVE || phase == P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool CSpaceActionValidator::spacePhaseActiveOrUnpurging() const
{
    if (spacePhaseActive())
        return true;
    if (!m_Space)
        return false;
    const int phase = m_Space->getPhase();
    return phase == P_UNPURGING_SPACE_IN_FS || phase == P_UNPURGING_SPACE_FROM_BACKUP;
}

bool CSpaceActionValidator::spacePhasePitRecovered() const
{
    return m_Space && m_Space->getPhase() == P_PIT_RECOVERED;
}

bool CSpaceActionValidator::hostServerStatusOK() const
{
    return m_Space && hostStatus() == 0;
}

bool CSpaceActionValidator::hostServerStatusOkOrFull() const
{
    // Only a lack of disk space is tolerated: any other flag beside it (a
    // Space deleted on the server, say) still refuses.
    return m_Space && (hostStatus() & ~quint32(HS_OutOfPhysicalDiskSpace | HS_OutOfDiskSpace)) == 0;
}

bool CSpaceActionValidator::hostServerStatusDeleted() const
{
    const quint32 status = hostStatus();
    return m_Space && status != 0 && (status & (HS_Deleted | HS_HostMissing)) != 0;
}

bool CSpaceActionValidator::spaceErrorNoError() const
{
    return m_Space && m_Space->getSpaceErrors() == 0;
}

bool CSpaceActionValidator::spaceErrorOnline() const
{
    return spaceErrorNoError();
}

bool CSpaceActionValidator::spaceNoErrorOrOffline() const
{
    if (!m_Space)
        return false;
    const quint32 errors = m_Space->getSpaceErrors();
    return errors == 0 || (errors & E_OFFLINE_ERRORS) != 0;
}

bool CSpaceActionValidator::spaceErrorRootMissing() const
{
    return m_Space && (m_Space->getSpaceErrors() & E_ROOT_MISSING) != 0;
}

bool CSpaceActionValidator::rightFileChange() const
{
    return (localRights() & R_FileChange) != 0;
}

bool CSpaceActionValidator::rightMemberInvite() const
{
    return (localRights() & R_MemberInvite) != 0;
}

bool CSpaceActionValidator::rightMemberVisible(quint32 memberID) const
{
    return m_Space && (memberID == m_Space->getLocalUser() || (localRights() & R_MemberVisible) != 0);
}

bool CSpaceActionValidator::rightMemberVisibleByDevice(quint32 deviceID) const
{
    return m_Space && (deviceID == m_Space->getLocalDeviceID() || (localRights() & R_MemberVisible) != 0);
}

bool CSpaceActionValidator::rightMemberRemove(quint32 memberID) const
{
    if (!spacePhaseActive() || (localRights() & R_MemberDelete) == 0)
        return false;
    const COptional<CValidatedMember> member = m_Space->getUser(memberID);
    if (!member) {
        KL_WARNING << "user not found";
        return false;
    }
    if (isMasterUser(effectiveRights(*member)))
        return false;
    // Nobody removes himself this way.
    return memberID != m_Space->getLocalUser();
}

bool CSpaceActionValidator::rightMemberChangeRights(quint32 memberID, COptional<quint32> newRights) const
{
    const quint32 rights = localRights();
    if (!spacePhaseActive() || (rights & R_MemberChangeRights) == 0)
        return false;
    const COptional<CValidatedMember> member = m_Space->getUser(memberID);
    if (!member) {
        KL_WARNING << "user not found";
        return false;
    }
    const quint32 targetRights = effectiveRights(*member);
    if (isMasterUser(targetRights) || member->isInboxUser)
        return false;
    // Only a member who holds no more than we do may be changed: otherwise
    // this would strip rights we could never have granted.
    if (!isSubOrEqualMask(rights, targetRights))
        return false;
    if (newRights && !isSubOrEqualMask(rights, *newRights))
        return false;
    return memberID != m_Space->getLocalUser();
}

bool CSpaceActionValidator::rightFileDeleteFinally() const
{
    return (localRights() & R_FileDeleteFinally) != 0;
}

bool CSpaceActionValidator::rightSpaceDeleteFinally() const
{
    return (localRights() & R_SpaceDeleteFinally) != 0 && !m_Space->isDataRetentionDeleteGuardEnabled();
}

bool CSpaceActionValidator::rightFilePublishVersion() const
{
    return (localRights() & R_FilePublishVersion) != 0;
}

bool CSpaceActionValidator::iAmInboxUser() const
{
    return CActionValidatorSources::current()->iAmInboxUser();
}

bool CSpaceActionValidator::isCreateSpaceEnabled() const
{
    if (iAmInboxUser())
        return false;
    return settingAsBool(CSetting::EnableEnterpriseServer) || settingAsBool(CSetting::EnableKlps) ||
           settingAsBool(CSetting::EnableWebdav) || settingAsBool(CSetting::EnableImportServer);
}

bool CSpaceActionValidator::isScannerRunnable() const
{
    return m_Space && m_Space->isScannerRunnable();
}

bool CSpaceActionValidator::isArchiverRunnable() const
{
    return m_Space && m_Space->isArchiverRunnable();
}

bool CSpaceActionValidator::isDownloaderRunnable() const
{
    return m_Space && m_Space->isDownloaderRunnable();
}

bool CSpaceActionValidator::transferEnabled() const
{
    if (!m_Space)
        return false;
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On && m_Space->getTransferEnabled(false);
}

bool CSpaceActionValidator::thisSpaceInviteMembersAllowed() const
{
    return spacePhaseActive() && transferEnabled() && hostServerStatusOkOrFull() && rightMemberInvite();
}

bool CSpaceActionValidator::commitLocalChangesAllowed() const
{
    return isScannerRunnable() && isArchiverRunnable();
}

bool CSpaceActionValidator::isDataRetentionEnabled() const
{
    return m_Space && m_Space->isDataRetentionEnabled();
}

bool CSpaceActionValidator::hostServerIsWebDAV() const
{
    return m_Space && m_Space->getSpaceUrlLogicalProtocol() == s_ProtocolWebDAV;
}

// ---- File ---------------------------------------------------------------------------

CFileActionValidator::CFileActionValidator(quint32 fileID)
    : m_File(fileID == 0 ? CValidatedFile() : CActionValidatorSources::current()->getFile(fileID))
{
}

CFileActionValidator::CFileActionValidator(const CValidatedFile& file)
    : m_File(file)
{
}

bool CFileActionValidator::fileInFS() const
{
    return m_File.valid && m_File.currentVersionIDInFS != 0;
}

bool CFileActionValidator::fileInTrash() const
{
    return m_File.valid && (m_File.flags & CValidatedFile::Trashed) != 0;
}

bool CFileActionValidator::fileInArchive() const
{
    if (!m_File.valid || (m_File.flags & CValidatedFile::Virtual) != 0)
        return false;
    if (m_File.flags & CValidatedFile::Directory)
        return true;
    bool ok = false;
    const CValidatedVersion newest = CActionValidatorSources::current()->getNewestVersion(m_File.fileID, &ok);
    return ok && (newest.flags & CValidatedVersion::Archived) != 0;
}

// ---- Versions ----------------------------------------------------------------------

CVersionActionValidator::CVersionActionValidator(quint32 fileID, const QList<quint32>& versionIDs)
{
    if (versionIDs.isEmpty())
        return;
    const auto sources = CActionValidatorSources::current();
    const CValidatedFile file = sources->getFile(fileID);
    if (!file.valid) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        m_HasUnreadableRecord = true;
        return;
    }
    for (const quint32 versionID : versionIDs) {
        const CValidatedVersion version = sources->getVersion(versionID);
        if (!version.valid) {
            // The IDs after it are not looked at, so none of them may be
            // taken for deletable.
            klPrintAssert("version.isValid()", __FILE__, __LINE__);
            m_HasUnreadableRecord = true;
            return;
        }
        if (!(version.flags & CValidatedVersion::Deleted))
            m_HasUndeletedVersions = true;
        if (version.flags & CValidatedVersion::Conflicted)
            m_HasConflictedVersions = true;
        if (version.versionID == file.currentVersionID || version.versionID == file.currentVersionIDInFS)
            m_HasUndeletableVersion = true;
    }
}

bool CVersionActionValidator::actnDeleteVersionAllowed(const CSpaceActionValidator& space) const
{
    return !m_HasUnreadableRecord && !hasUndeletableVersion() && hasUndeletedVersions() && !hasConflictedVersions() &&
           space.spacePhaseActive() && space.spaceErrorOnline() && space.hostServerStatusOkOrFull() &&
           space.rightFileDeleteFinally();
}

// ---- Rules ----------------------------------------------------------------------------

bool CIsAllowed::fileDeleteFinally(const CSpaceActionValidator& space, const CFileActionValidator& file)
{
    return space.spacePhaseActiveOrUnpurging() && space.transferEnabled() && space.hostServerStatusOkOrFull() &&
           space.spaceErrorOnline() && space.rightFileDeleteFinally() && file.fileInTrash();
}

bool CIsAllowed::purgeUnpurge(const CSpaceActionValidator& space)
{
    return space.spacePhaseActiveOrUnpurging() && space.transferEnabled() && !space.spaceErrorRootMissing();
}

bool CIsAllowed::fileRename(const CSpaceActionValidator& space)
{
    return space.spacePhaseActive() && space.transferEnabled() && space.spaceNoErrorOrOffline() &&
           space.hostServerStatusOkOrFull() && space.rightFileChange();
}

bool CIsAllowed::editFile(const CSpaceActionValidator& space)
{
    return space.spacePhaseActive() && space.transferEnabled() && space.spaceNoErrorOrOffline() &&
           space.hostServerStatusOK() && space.rightFileChange();
}

bool CIsAllowed::createFolder(const CSpaceActionValidator& space)
{
    return editFile(space);
}

bool CIsAllowed::fileDeleteOrRecoverFromTrash(const CSpaceActionValidator& space)
{
    return space.spacePhaseActiveOrUnpurging() && space.transferEnabled() && space.spaceNoErrorOrOffline() &&
           space.hostServerStatusOkOrFull() && space.rightFileChange();
}

bool CIsAllowed::fileFileAddComment(const CSpaceActionValidator& space)
{
    return space.spacePhaseActive() && space.transferEnabled() && space.hostServerStatusOK() &&
           space.rightFileChange();
}

bool CIsAllowed::setInbox(const CSpaceActionValidator& space, QString* reason)
{
    QString why(QLatin1String(""));
    if (settingAsString(CSetting::InboxUser).isEmpty() || settingAsString(CSetting::InboxUrl).isEmpty()) {
        why = QCoreApplication::translate("CIsAllowed",
                                          "Inbox user/url not configured, contact your system administrator");
    } else if (!space.spacePhaseActive() || !space.transferEnabled() || !space.spaceErrorOnline() ||
               !space.hostServerStatusOK()) {
        why = QCoreApplication::translate("CIsAllowed", "Invalid Space status", "SPACEFOLDER");
    } else if (!space.rightFileChange()) {
        why = QCoreApplication::translate("CIsAllowed", "Insufficient rights");
    }
    if (reason)
        *reason = why;
    return why.isEmpty();
}

bool CIsAllowed::importToInbox(const CSpaceActionValidator& space)
{
    return setInbox(space) && space.iAmInboxUser();
}

bool CIsAllowed::downloadBlob(const CSpaceActionValidator& space)
{
    return !space.iAmInboxUser();
}

bool CIsAllowed::publish(const CSpaceActionValidator& space)
{
    return settingAsBool(CSetting::EnablePublish) && space.spacePhaseActive() && space.transferEnabled() &&
           space.spaceErrorOnline() && space.hostServerStatusOK() && space.rightFilePublishVersion() &&
           !space.hostServerIsWebDAV() && !space.iAmInboxUser();
}
