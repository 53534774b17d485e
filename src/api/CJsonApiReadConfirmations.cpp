// The requests of read confirmations: who has (or has not) confirmed which
// file version of a Space, filtered and paged, and the local user's own
// confirmation that it opened a version.
//
// Every parameter is checked before anything is written: a version id that
// names no version, or one whose Space is gone, leaves the database as it
// was.
#include "api/CJsonApi.h"

#include "core/AGuiItemCache.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBGlobal.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"

#include <QDateTime>

QVariantMap CJsonApi::readConfirmationToVariant(const CDBQuery& query, const QSharedPointer<CSpace>& space) const
{
    QVariantMap row;
    row.insert(QStringLiteral("versionNo"), query.valueAsUInt(QStringLiteral("VNo")));
    row.insert(QStringLiteral("fileId"), query.valueAsUInt(QStringLiteral("FileID")));
    row.insert(QStringLiteral("versionId"), query.valueAsUInt(QStringLiteral("VersionID")));
    // A user the Space no longer holds in memory has no address to show:
    // the row stays, with address id 0.
    const CSpaceUser* member = space ? space->getUser(query.valueAsUInt(QStringLiteral("UserID"))) : nullptr;
    row.insert(QStringLiteral("addressId"), member ? member->getAddressID() : 0u);
    row.insert(QStringLiteral("path"), query.valueAsString(QStringLiteral("Path")));
    row.insert(QStringLiteral("name"), query.valueAsString(QStringLiteral("Name")));
    const double time = query.isNull(QStringLiteral("ConfirmationTime"))
                            ? 0.0
                            : query.valueAsDouble(QStringLiteral("ConfirmationTime"));
    row.insert(QStringLiteral("confirmed"), time != 0.0);
    row.insert(QStringLiteral("time"), time);
    if (query.index(QStringLiteral("DetailCount")) >= 0) {
        const unsigned int count = query.valueAsUInt(QStringLiteral("DetailCount"));
        if (count != 0)
            row.insert(QStringLiteral("totalConfirmations"), count);
    }
    return row;
}

QVariant CJsonApi::getReadConfirmations()
{
    const COptional<unsigned int> givenSpace = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<unsigned int> givenAddress = getParameter<unsigned int>(QStringLiteral("addressId"));
    const COptional<unsigned int> givenFile = getParameter<unsigned int>(QStringLiteral("fileId"));
    const COptional<QString> givenFilter = getStringParameter(QStringLiteral("filter"));
    const COptional<bool> givenLatest = getBoolParameter(QStringLiteral("onlyLatest"));
    const COptional<int> givenLimit = getParameter<int>(QStringLiteral("limit"));
    const COptional<int> givenStart = getParameter<int>(QStringLiteral("start"));
    const COptional<QString> givenSearch = getStringParameter(QStringLiteral("fileSearch"));
    const unsigned int spaceId = givenSpace ? *givenSpace : 0u;
    const unsigned int addressId = givenAddress ? *givenAddress : 0u;
    const unsigned int fileId = givenFile ? *givenFile : 0u;
    const QString filter = givenFilter ? *givenFilter : QStringLiteral("confirmed");
    const bool onlyLatest = givenLatest ? *givenLatest : true;
    const int limit = givenLimit ? *givenLimit : -1;
    const int start = givenStart ? *givenStart : 0;
    const QString search = givenSearch ? *givenSearch : QString();

    if (spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("spaceId")));
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return jsonError(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));

    COptional<bool> confirmed;
    if (filter == QLatin1String("confirmed"))
        confirmed = COptional<bool>(true);
    else if (filter == QLatin1String("unconfirmed"))
        confirmed = COptional<bool>(false);
    else if (filter != QLatin1String("all"))
        return jsonError(InvalidParameter,
                         tr("Filter must be one of %1").arg(QStringLiteral("confirmed, unconfirmed, all")));

    QSet<unsigned int> userIds;
    if (addressId != 0) {
        const CSpaceUser* member = space->getUserByAddressID(addressId);
        if (!member)
            return jsonError(UnknownAddressId,
                             tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("addressId")).arg(addressId));
        userIds.insert(member->getUserID());
    }

    // A folder lists the files below it at any depth, a file only itself;
    // an id that names nothing lists nothing.
    QString path = QStringLiteral("/");
    bool isFolder = true;
    QSet<unsigned int> fileIds;
    if (fileId != 0) {
        const CDBFile file = ownFile(fileId);
        path = file.getPath() + file.getName();
        isFolder = file.isDirectory();
        if (!isFolder)
            fileIds.insert(fileId);
    }

    // The folder and the search text are bound by the query itself, never
    // pasted into its text.
    CDBQuery query = CDBAPI().getReadConfirmationInfos(
        spaceId, userIds, fileIds, CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleFilesNotTrashed, true),
        CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting, true), confirmed, path, isFolder,
        search, CDBGlobal::LOC_Anywhere, Qt::CaseInsensitive, QSet<unsigned int>(), !onlyLatest, true,
        CDBGlobal::LIMIT_None, QString(), QString(), 0, 0);
    const int total = query.isActive() ? query.getRows() : 0;
    if (start > 0 && !query.seek(start - 1))
        query.afterLast();
    QVariantList rows;
    while ((limit < 0 || rows.size() < limit) && query.next())
        rows.append(readConfirmationToVariant(query, space));

    QVariantMap reply;
    reply.insert(QStringLiteral("totalConfirmations"), qMax(total, 0));
    reply.insert(QStringLiteral("confirmations"), rows);
    return reply;
}

QVariant CJsonApi::sendReadConfirmation()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("id"));
    const unsigned int versionId = given ? *given : 0u;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (versionId == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("id")));
    CDBVersion version = ownVersion(versionId);
    // An unknown id must not become an empty record committed as new.
    if (!version.isValid(true) || version.getID() != versionId)
        return jsonError(InvalidParameter, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("id")).arg(versionId));
    if (version.getOpenTimeDouble() != 0.0)
        return jsonError(InvalidParameter, tr("File has already been opened."));
    // The Space before the write: a version whose Space is gone keeps its
    // record as it was.
    return getSpaceNoLockByID(version.getSpaceID(), [this, &version, now](const QSharedPointer<CSpace>& space) -> QVariant {
        version.setOpenTime(now);
        if (!version.commitDB(CDBVersion::CM_Auto))
            return jsonError(InvalidParameter, tr("Could not commit Read Confirmation."));
        if (const std::shared_ptr<AGuiItemCache> items = CGuiItemCacheService::current())
            items->maybeStoreVersion(version);
        if (CSwitchBoard* board = CSwitchBoard::instance())
            emit board->versionEntryChanged(version);
        space->scheduleReadConfirmationTaskAsap();
        return boolToVariant(true);
    });
}
