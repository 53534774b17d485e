// A click on an activity row: the log entry behind it decides on FETCH what
// the click concerns, and the model answers in the main thread with one of
// its show signals, or with none.
#include "models/CActivityListModel.h"

#include "core/CActivities.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "models/CModelDataFetcherController.h"
#include "models/CTransferActivityListModel.h"

#include <QPointer>

namespace {

// What a click needs of the entry, read on FETCH.
struct CActivityClickFacts
{
    quint32 spaceID = 0;
    quint32 entryAddressID = 0;
    int type = 0;
    quint32 fileID = 0;
    quint32 versionID = 0;
    quint32 commentID = 0;
    quint32 userID = 0;
    quint32 addressID = 0;
    qint32 notificationType = 0;
    bool isInactiveScreen = false;
    bool isInTrash = false;
    QString fileName;
    // A file directly in the root folder gets its components in the main
    // thread; every other path has them read here.
    bool inRootFolder = false;
    QVariantList pathComponents;
};

enum class CActivityClickAction {
    None,
    User,
    Address,
    Profile,
    SpaceInfo,
    Settings,
    Comment,
    FileInformation,
    Version,
};

} // namespace

static quint32 activityClickMeta(const CDBLog::Metas& metas, CDBLogMetaType::LogMetaType type)
{
    return quint32(metas.value(type).getValue());
}

// Archived Spaces and Spaces with transfers off live in the inactive screen.
static bool activityClickSpaceInactive(quint32 spaceID)
{
    if (spaceID == 0 || !CSpaceManager::exists() || CSpaceManager::isDestroyed())
        return false;
    // Taken without a lock, for two values only.
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    if (!space)
        return false;
    const bool transfers = space->getTransferEnabled(false);
    const CSpace::Phase phase = space->getPhase();
    const bool archived = phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
                          phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
    return !(transfers && !archived);
}

static CActivityClickAction activityClickActionFor(const CActivityClickFacts& facts)
{
    const int t = facts.type;
    if (t >= CDBLogType::LT_UserInvited && t <= CDBLogType::LT_UserRightsChanged)
        return CActivityClickAction::User;
    if (t >= CDBLogType::LT_UserProfileUserNameChanged && t <= CDBLogType::LT_UserProfileInitialsChanged)
        return CActivityClickAction::Address;
    if (t == CDBLogType::LT_UserRegEmailChanged)
        return CActivityClickAction::Profile;
    if ((t >= CDBLogType::LT_SpaceMaxVersionsOnServerChanged && t <= CDBLogType::LT_SpaceDeletedOnServer) ||
        t == CDBLogType::LT_AutomaticTrashCleanupChanged || t == CDBLogType::LT_WebAccessChanged ||
        (t >= CDBLogType::LT_ReadConfirmationsEnabled && t <= CDBLogType::LT_ReadConfirmationsChanged) ||
        t == CDBLogType::LT_DataRetentionChanged ||
        (t >= CDBLogType::LT_MetaOptionsChanged && t <= CDBLogType::LT_DefaultJoinModeChanged))
        return CActivityClickAction::SpaceInfo;
    if ((t >= CDBLogType::LT_ServerAccessSent && t <= CDBLogType::LT_ServerAccessDeleted) ||
        t == CDBLogType::LT_WorkingDirFull)
        return CActivityClickAction::Settings;
    if (t >= CDBLogType::LT_InvitationSent && t <= CDBLogType::LT_InvitationReceived)
        return facts.spaceID != 0 ? CActivityClickAction::User : CActivityClickAction::Address;
    if (t >= CDBLogType::LT_CommentCreated && t <= CDBLogType::LT_SpaceCommentDeleted)
        return CActivityClickAction::Comment;
    if ((t >= CDBLogType::LT_FileAdded && t <= CDBLogType::LT_FilePathInvalidResolved) ||
        (t >= CDBLogType::LT_InboxCreated && t <= CDBLogType::LT_InboxChanged) ||
        t == CDBLogType::LT_FileDocumentDateChanged || t == CDBLogType::LT_FileDeleteBlockerChanged)
        return CActivityClickAction::FileInformation;
    if (t >= CDBLogType::LT_VersionAdded && t <= CDBLogType::LT_VersionExported)
        return CActivityClickAction::Version;
    if (t == CDBLogType::LT_EmailNotificationSent || t == CDBLogType::LT_EmailNotificationFailedToSend) {
        // 1: a comment notification; 2: a request for more storage; 3: an
        // activity notification or report.
        if (facts.notificationType == 1)
            return CActivityClickAction::Comment;
        if (facts.notificationType == 2 || facts.notificationType == 3)
            return CActivityClickAction::Settings;
        return CActivityClickAction::None;
    }
    if (t == CDBLogType::LT_RunningOutOfDiskSpace || t == CDBLogType::LT_NoDiskFreeSpace)
        return facts.spaceID != 0 ? CActivityClickAction::SpaceInfo : CActivityClickAction::Settings;
    return CActivityClickAction::None;
}

void CActivityListModel::activityClicked(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(this, [guard, item]() {
        CActivities* feed = CActivities::isDestroyed() ? nullptr : CActivities::instance();
        const CActivityID id = item.value(ActivityID).value<CActivityID>();
        const CDBLog entry = feed ? feed->getLogEntry(id) : CDBLog();
        // The row may outlive its entry (its Space deleted, its day
        // dropped): the click then concerns nothing.
        if (!entry.isValid(true)) {
            KL_INFO << "clicked activity is gone" << id.toString();
            return;
        }
        CActivityClickFacts facts;
        facts.spaceID = entry.getSpaceID();
        facts.entryAddressID = entry.getAddressID();
        facts.type = int(entry.getType());
        const CDBLog::Metas metas = entry.getMetas();
        facts.fileID = activityClickMeta(metas, CDBLogMetaType::LMT_FileID);
        facts.versionID = activityClickMeta(metas, CDBLogMetaType::LMT_VersionID);
        facts.commentID = activityClickMeta(metas, CDBLogMetaType::LMT_CommentID);
        facts.userID = activityClickMeta(metas, CDBLogMetaType::LMT_UserID);
        facts.addressID = activityClickMeta(metas, CDBLogMetaType::LMT_AddressID);
        facts.notificationType = qint32(metas.value(CDBLogMetaType::LMT_NotificationMessageType).getValue());
        facts.isInactiveScreen = activityClickSpaceInactive(facts.spaceID);

        if (facts.type == CDBLogType::LT_None) {
            klPrintAssert("false", __FILE__, __LINE__);
            return;
        }
        const CActivityClickAction action = activityClickActionFor(facts);
        if (action == CActivityClickAction::None)
            return;
        if (action == CActivityClickAction::Comment && facts.versionID != 0 && facts.fileID == 0) {
            klPrintAssert("logMetas.value(CDBLogMetaType::LMT_FileID).getValue()", __FILE__, __LINE__);
            return;
        }

        const bool needsPath = action == CActivityClickAction::FileInformation ||
                               action == CActivityClickAction::Version ||
                               (action == CActivityClickAction::Comment && facts.versionID != 0);
        if (needsPath) {
            CDBFile file;
            if (facts.fileID != 0 && !CGuiItemCache::isDestroyed())
                file = CGuiItemCache::instance()->getFile(facts.fileID, true);
            CPath path;
            if (facts.fileID != 0 && !(file == CDBFile::emptyRecord())) {
                path = CPath(file.getPath());
                path.append(CPath(file.getName()));
                facts.isInTrash = file.isTrashed();
            }
            facts.inRootFolder = path.components(true).size() == 1;
            if (facts.inRootFolder)
                facts.fileName = path.name();
            else
                facts.pathComponents = CDBFile::getPathComponents(facts.spaceID, facts.fileID,
                                                                  path.isEmpty() ? QString() : path.absolutePathAndName(),
                                                                  facts.isInTrash);
        }

        CModelDataFetcherController::execCallback(guard, [guard, facts, action]() {
            auto* model = static_cast<CActivityListModel*>(guard.data());
            if (!model)
                return;
            QVariantList components = facts.pathComponents;
            if (facts.inRootFolder)
                components = CDBFile::mkTargetFileComponent(
                    facts.spaceID, CTransferActivityListModel::getSpaceRootFileID(facts.spaceID), facts.fileID,
                    facts.fileName);
            switch (action) {
            case CActivityClickAction::User:
                emit model->showUser(facts.spaceID, facts.isInactiveScreen, facts.userID);
                break;
            case CActivityClickAction::Address:
                // Profile changes name the entry in a meta; invitations
                // outside a Space carry it in the entry itself.
                emit model->showAddress(facts.type >= CDBLogType::LT_InvitationSent ? facts.entryAddressID
                                                                                     : facts.addressID);
                break;
            case CActivityClickAction::Profile:
                emit model->showProfile();
                break;
            case CActivityClickAction::SpaceInfo:
                emit model->showSpaceInfo(facts.spaceID, facts.isInactiveScreen, false);
                break;
            case CActivityClickAction::Settings:
                emit model->showSettings();
                break;
            case CActivityClickAction::Comment:
                if (facts.versionID == 0)
                    emit model->showSpaceComment(facts.spaceID, facts.isInactiveScreen, false, facts.commentID);
                else
                    emit model->showFileVersionComment(facts.spaceID, facts.isInactiveScreen, facts.isInTrash,
                                                       facts.fileID, facts.versionID, facts.commentID, components);
                break;
            case CActivityClickAction::FileInformation:
                emit model->showFileVersionInformation(facts.spaceID, facts.isInactiveScreen, facts.isInTrash,
                                                       facts.fileID, facts.versionID, components);
                break;
            case CActivityClickAction::Version:
                emit model->showFileVersion(facts.spaceID, facts.isInactiveScreen, facts.isInTrash, facts.fileID,
                                            facts.versionID, components);
                break;
            case CActivityClickAction::None:
                break;
            }
        });
    });
}
