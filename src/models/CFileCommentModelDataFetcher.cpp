#include "models/CFileCommentModelDataFetcher.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBQuery.h"
#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CFileCommentListModel.h"
#include "models/CommentKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QUrl>

// A stored comment time: milliseconds since the epoch as a floating-point
// number, 0 for none.
static QDateTime commentTimeFromColumn(double msecs)
{
    if (msecs == 0.0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

static QString commentTimeForDisplay(const QDateTime& time)
{
    return time.isValid() ? CDateTimeHelper::dateTimeToGuiString(time.toLocalTime()) : QString();
}

CFileCommentModelDataFetcher::CFileCommentModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CFetchResult CFileCommentModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    using R = CFileCommentListModel;
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch) {
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
        result = CFetchResult(CFetchInfo::FullFetch);
        result.setKey(fetchRequest.key());
    }
    const QVariant key = fetchRequest.key();
    if (!key.canConvert<CommentKey>()) {
        klPrintAssert("key.canConvert<CommentKey>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    if (!isRunnable())
        return CFetchResult();
    const CommentKey commentKey = key.value<CommentKey>();
    CGuiItemCache* items = CGuiItemCache::instance();
    if (!items)
        return CFetchResult();

    const bool fileComments = commentKey.type == CommentKey::FileComments;
    QMap<unsigned int, unsigned int> versionNumbers;
    unsigned int fileID = 0;
    if (fileComments) {
        if (commentKey.id == 0) {
            klPrintAssert("fileID", __FILE__, __LINE__);
            return CFetchResult();
        }
        const CDBFile file = items->getFile(commentKey.id, true);
        if (!file.isValid()) {
            result.setFullFetchResult(CModelDataList());
            return result;
        }
        fileID = file.getID();
        // The status cache knows every commented file: no query for the
        // others, which are most files.
        CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
        if (status && !status->hasCommentedVersion(file.getSpaceID(), fileID)) {
            result.setFullFetchResult(CModelDataList());
            return result;
        }
        bool ok = false;
        const QList<CDBVersion> versions = items->getVersions(fileID, CDBVersionFlag::Filter(0), &ok);
        // A read that failed says nothing about the comments: the rows shown
        // stay.
        if (!ok)
            return CFetchResult();
        versionNumbers = CDBVersion::getVersionNumbers(versions);
    }
    if (!isRunnable())
        return CFetchResult();

    CDBAPI database;
    CDBQuery query = fileComments ? database.getCommentsByFileID(fileID) : database.getSpaceCommentsByID(commentKey.id);
    if (!query.isActive())
        return CFetchResult();

    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    const QString deletedText = QCoreApplication::translate("CFileCommentModelDataFetcher", "(Deleted)");
    CModelDataList rows;
    while (query.next()) {
        if (!isRunnable())
            break;
        const unsigned int spaceID = query.valueAsUInt(QStringLiteral("SpaceID"));
        const unsigned int versionID = query.valueAsUInt(QStringLiteral("VersionID"));
        const unsigned int creatorID = query.valueAsUInt(QStringLiteral("CreatorID"));
        const unsigned int deleterID = query.valueAsUInt(QStringLiteral("DeleterID"));
        const QDateTime createTime = commentTimeFromColumn(query.valueAsDouble(QStringLiteral("CreateTime")));
        const QDateTime deleteTime = commentTimeFromColumn(query.valueAsDouble(QStringLiteral("DeleteTime")));
        const QString creatorName = users ? users->getFullNameByDeviceID(spaceID, creatorID) : QString();

        CModelData row;
        row.insert(R::CommentID, query.valueAsUInt(QStringLiteral("ID")));
        row.insert(R::SpaceID, spaceID);
        row.insert(R::FileID, query.valueAsUInt(QStringLiteral("FileID")));
        row.insert(R::VersionID, versionID);
        if (versionID != 0) {
            const CDBVersion version = items->getVersion(versionID, true);
            const unsigned int number = version.getVersionNo();
            row.insert(R::VersionNumber, number);
            row.insert(R::VersionDisplayNumber, CStringHelper::versionNumberAsText(versionID, number, versionNumbers));
        } else {
            row.insert(R::VersionNumber, 0);
            row.insert(R::VersionDisplayNumber, QString());
        }
        row.insert(R::CreatorID, creatorID);
        row.insert(R::CreatorDisplayName, creatorName);
        QUrl picture;
        if (users) {
            const CUserAddress address = users->getAddressByDeviceID(spaceID, creatorID);
            address.scheduleCheckForRemoteUpdates();
            picture = address.getProfilePictureUrl();
        }
        row.insert(R::CreatorProfilePicture, picture);
        row.insert(R::DeleterID, deleterID);
        row.insert(R::DeleterDisplayName, users && deleterID ? users->getFullNameByDeviceID(spaceID, deleterID)
                                                             : QString());
        row.insert(R::CreateTime, createTime);
        row.insert(R::CreateDisplayTime, commentTimeForDisplay(createTime));
        row.insert(R::DeleteTime, deleteTime);
        row.insert(R::DeleteDisplayTime, commentTimeForDisplay(deleteTime));
        // A removed comment's text never reaches the row.
        row.insert(R::Comment, deleterID != 0 ? deletedText : query.valueAsString(QStringLiteral("Comment")));
        row.insert(R::AuthorInit, CStringHelper::computeUserInitials(creatorName));
        row.insert(R::IsDeleted, deleterID != 0);
        row.insert(R::CanRemoveComment, canRemoveComment(spaceID, creatorID, deleterID));
        row.insert(R::HasBeenRead, (query.valueAsUInt(QStringLiteral("Flags")) & CDBCommentFlag::Read) != 0);
        rows.append(row);
    }
    result.setFullFetchResult(rows);
    return result;
}

bool CFileCommentModelDataFetcher::canRemoveComment(unsigned int spaceID, unsigned int creatorID,
                                                    unsigned int deleterID)
{
    CSpaceManager* spaces =
        CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
    const CSpaceUnlockingPointer space(
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>());
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    const CSpace::Phase phase = space->getPhase();
    const quint32 localUser = space->getLocalUser();
    const CRightMap::ERightFlags rights = space->getLocalUserRights(true);
    const CSpaceUser* creator = space->getUserByDeviceID(creatorID);
    if (!creator) {
        klPrintAssert("creator", __FILE__, __LINE__);
        return false;
    }
    if (deleterID != 0)
        return false;
    if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
        return false;
    if (creator->getUserID() == localUser && (uint(rights) & uint(CRightMap::eFileChange)) != 0)
        return true;
    return CRightMap::isAdmin(rights);
}
