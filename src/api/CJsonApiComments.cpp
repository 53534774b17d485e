// The requests that read, add and remove the comments on files and on whole
// Spaces, and the one that records when the user last looked at a Space.
//
// Comments are never written here: adding or removing one generates its
// event for the Space and answers once the synchroniser has processed the
// group (error 1 when it could not), so the reply can carry the stored row.
#include "api/CJsonApi.h"

#include "RegServerCom/CRegServer.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CStringHelper.h"
#include "sync/CGenerateEvent.h"

#include <QDateTime>

QVariantMap CJsonApi::commentToVariant(const CDBQuery& query) const
{
    const double created = query.valueAsDouble(QStringLiteral("CreateTime"));
    // Times are stored as milliseconds; 0 is no time at all.
    const QDateTime time = created == 0.0 ? QDateTime()
                                          : QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(created), Qt::UTC);
    return commentToVariant(query.valueAsString(QStringLiteral("Comment")), query.valueAsUInt(QStringLiteral("ID")),
                            query.valueAsUInt(QStringLiteral("SpaceID")), query.valueAsUInt(QStringLiteral("CreatorID")),
                            query.valueAsUInt(QStringLiteral("DeleterID")), time);
}

QVariantMap CJsonApi::commentToVariant(const QString& text, unsigned int commentId, unsigned int spaceId,
                                       unsigned int creatorDeviceId, unsigned int deleterId,
                                       const QDateTime& created) const
{
    QVariantMap comment;
    comment.insert(QStringLiteral("commentId"), commentId);
    if (deleterId == 0)
        comment.insert(QStringLiteral("text"), text);
    CUserManager* users = CUserManager::instance();
    const QString fullName = users ? users->getFullNameByDeviceID(spaceId, creatorDeviceId) : QString();
    if (CSpaceActionValidator(spaceId).rightMemberVisibleByDevice(creatorDeviceId)) {
        comment.insert(QStringLiteral("creator"), fullName);
        const CUserAddress address = users ? users->getAddressByDeviceID(spaceId, creatorDeviceId) : CUserAddress();
        comment.insert(QStringLiteral("creatorAddressId"), address.getID());
    } else {
        comment.insert(QStringLiteral("creator"), tr("Anonymous"));
    }
    // The initials stay for a hidden creator: the list shows a badge either
    // way, and initials name no one.
    comment.insert(QStringLiteral("initials"), CStringHelper::computeUserInitials(fullName));
    comment.insert(QStringLiteral("created"), created.isValid() ? created.toUTC() : QDateTime());
    if (deleterId != 0)
        comment.insert(QStringLiteral("deleted"), true);
    return comment;
}

QVariant CJsonApi::getComments()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("fileId"));
    return getFileByID(id ? *id : 0u, [this](const CDBFile& file) -> QVariant {
        CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
        // The cache knows every commented file: no query for the others.
        if (!status || !status->hasCommentedVersion(file.getSpaceID(), file.getID()))
            return QVariantList();
        CDBQuery rows = CDBAPI().getCommentsByFileID(file.getID());
        QVariantList list;
        while (rows.next())
            list.append(commentToVariant(rows));
        return list;
    });
}

QVariant CJsonApi::getSpaceComments()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const unsigned int spaceId = given ? *given : 0u;
    if (spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("spaceId")));
    CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
    if (!status || isAnotherAccountsSpace(spaceId) || !status->hasSpaceComments(spaceId))
        return QVariantList();
    CDBQuery rows = CDBAPI().getSpaceCommentsByID(spaceId);
    QVariantList list;
    while (rows.next())
        list.append(commentToVariant(rows));
    return list;
}

Cont<QVariant> CJsonApi::addComment()
{
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self](CDBFile file) {
        if (!self)
            return stopCont<QVariant>();
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBVersion version = cache ? cache->getRecentVersion(file, true) : CDBVersion();
        if (!version.isValid(true))
            return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid version"));
        return self->addComment(file.getSpaceID(), version.getID());
    };
}

Cont<QVariant> CJsonApi::addSpaceComment()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const unsigned int spaceId = given ? *given : 0u;
    if (spaceId == 0)
        return jsonErrorCont<QVariant>(MissingParameter,
                                       tr("Missing Parameter: '%1'").arg(QStringLiteral("spaceId")));
    return addComment(spaceId, 0);
}

Cont<QVariant> CJsonApi::addComment(unsigned int spaceId, unsigned int versionId)
{
    // The validator of a Space that does not exist allows nothing, so an
    // unknown Space ends here too.
    if (!CIsAllowed::fileFileAddComment(CSpaceActionValidator(spaceId)))
        return jsonErrorCont<QVariant>(InsufficientRights, QString());
    const COptional<QString> given = getStringParameter(QStringLiteral("comment"));
    const QString text = given ? *given : QString();
    if (text.isEmpty())
        return jsonErrorCont<QVariant>(MissingParameter,
                                       tr("Missing Parameter: '%1'").arg(QStringLiteral("comment")));
    const COptional<bool> notify = getBoolParameter(QStringLiteral("notifyMembers"));
    const bool notifyMembers = notify && *notify;
    QPointer<CJsonApi> self(this);
    return getSpaceUsers(spaceId) >>= [self, spaceId, versionId, text, notifyMembers](QList<CSpaceUser*> members) {
        if (!self)
            return stopCont<QVariant>();
        QStringList names;
        if (notifyMembers) {
            CRegServer* account = CKernel::sRegServer();
            const QString own = account ? account->getRegUserName() : QString();
            for (const CSpaceUser* member : members)
                names.append(member->getUserName());
            names.removeAll(own);
        }
        CGenerateEvent generator;
        const QByteArray globalId = generator.addComment(spaceId, versionId, text, names);
        return self->queueEventsAndWait(generator) >>= [self, globalId](QByteArray) {
            if (!self)
                return stopCont<QVariant>();
            QVariantMap reply = boolToVariant(true);
            CDBQuery stored = CDBAPI().getCommentByGlobalID(globalId);
            if (!globalId.isEmpty() && stored.next())
                reply.insert(QStringLiteral("comment"), self->commentToVariant(stored));
            return pure<Cont>(QVariant(reply));
        };
    };
}

Cont<QVariant> CJsonApi::removeComment()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("commentId"));
    const unsigned int commentId = given ? *given : 0u;
    if (commentId == 0)
        return jsonErrorCont<QVariant>(MissingParameter,
                                       tr("Missing Parameter: '%1'").arg(QStringLiteral("commentId")));
    CDBQuery row = CDBAPI().getCommentByID(commentId);
    if (!row.next() || isAnotherAccountsSpace(row.valueAsUInt(QStringLiteral("SpaceID"))))
        return jsonErrorCont<QVariant>(
            InvalidParameter, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("commentId")).arg(commentId));
    // Whoever may comment in the Space may remove any of its comments.
    if (!CIsAllowed::fileFileAddComment(CSpaceActionValidator(row.valueAsUInt(QStringLiteral("SpaceID")))))
        return jsonErrorCont<QVariant>(InsufficientRights, QString());
    CGenerateEvent generator;
    generator.removeComment(commentId);
    return queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
}

QVariant CJsonApi::setLastViewTime()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const unsigned int spaceId = given ? *given : 0u;
    if (spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("spaceId")));
    CSpaceManager* spaces = CKernel::sSpaceManager();
    // The setter takes the Space's write lock itself.
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return jsonError(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));
    return boolToVariant(space->setLastViewTime(QDateTime::currentDateTimeUtc(), true));
}
