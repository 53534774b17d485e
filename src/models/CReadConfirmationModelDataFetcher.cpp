#include "models/CReadConfirmationModelDataFetcher.h"

#include "core/CReadConfirmations.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "models/CReadConfirmationFetchKey.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>

namespace {

using RCModel = CReadConfirmationListModel;

// What every statement of one fetch shares.
struct CReadConfirmationFetchFilters
{
    CReadConfirmationFetchKey key;
    QString versionFilter;
    COptional<bool> confirmed;
    QHash<uint, QString> userNames;
};

COptional<bool> readConfirmationFilterValue(RCModel::Filter filter)
{
    switch (filter) {
    case RCModel::ConfirmedFilter:
        return COptional<bool>(true);
    case RCModel::UnconfirmedFilter:
        return COptional<bool>(false);
    default:
        return COptional<bool>();
    }
}

// The grouped statement of the key's view, with every filter of the key.
// False without a statement when a name search of a single file finds no
// member: the view then has no rows.
bool runReadConfirmationViewQuery(CDBAPI& db, const CReadConfirmationFetchFilters& filters, CDBQuery& query)
{
    const CReadConfirmationFetchKey& key = filters.key;
    QSet<unsigned int> members;
    if (key.userID)
        members.insert(key.userID);
    QSet<unsigned int> files;
    if (key.fileID)
        files.insert(key.fileID);
    QSet<unsigned int> namedMembers;
    const bool searchesNames = !key.searchTerm.isEmpty() && (key.fetchMode == RCModel::Space ||
                                                              key.fetchMode == RCModel::Folder ||
                                                              key.fetchMode == RCModel::File);
    if (searchesNames) {
        for (auto it = filters.userNames.cbegin(); it != filters.userNames.cend(); ++it) {
            if (it.value().contains(key.searchTerm, Qt::CaseInsensitive))
                namedMembers.insert(it.key());
        }
        if (key.fetchMode == RCModel::File && namedMembers.isEmpty())
            return false;
    }
    const CDBFileFlag::Filter fileFilter =
        key.trash ? CDBFileFlag::FF_VisibleTrashedFiles : CDBFileFlag::FF_VisibleFilesNotTrashed;
    query = db.getReadConfirmationInfos(key.spaceID, members, files, CDBFileFlag().getFlagFilter(fileFilter, true),
                                        filters.versionFilter, filters.confirmed, key.pathAndName,
                                        key.fetchMode == RCModel::Folder, key.searchTerm, CDBGlobal::LOC_Anywhere,
                                        Qt::CaseInsensitive, namedMembers, false, false, CDBGlobal::LIMIT_None,
                                        QString(), QString(), 0, 0);
    return true;
}

// Every version of the groups' files for the groups' members; the caller
// keeps the rows of the pairs it asked for.
CDBQuery runReadConfirmationVersionQuery(CDBAPI& db, const CReadConfirmationFetchFilters& filters,
                                         const QSet<unsigned int>& members, const QSet<unsigned int>& files,
                                         const COptional<bool>& confirmed)
{
    return db.getReadConfirmationInfos(filters.key.spaceID, members, files, QString(), filters.versionFilter,
                                       confirmed, QString(), false, QString(), CDBGlobal::LOC_Exact,
                                       Qt::CaseInsensitive, QSet<unsigned int>(), true, false, CDBGlobal::LIMIT_None,
                                       QString(), QString(), 0, 0);
}

CReadConfirmationID readConfirmationRowID(const CModelData& row)
{
    return row.value(RCModel::ReadConfirmationID).value<CReadConfirmationID>();
}

bool readConfirmationRowPasses(const CModelData& row, const COptional<bool>& confirmed)
{
    return !confirmed.isPresent() || row.value(RCModel::Confirmed).toBool() == confirmed.value();
}

} // namespace

CReadConfirmationModelDataFetcher::CReadConfirmationModelDataFetcher(QObject* parent)
    : CModelDataFetcher(Queue, parent)
{
}

CFetchResult CReadConfirmationModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    if (fetchRequest.fetchType() == CFetchInfo::Invalid) {
        klPrintAssert("fetchRequest.fetchType() != CFetchInfo::Invalid", __FILE__, __LINE__);
        return CFetchResult();
    }
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    const QVariant keyVariant = fetchRequest.key();
    if (!keyVariant.isValid() || !keyVariant.canConvert<CReadConfirmationFetchKey>()) {
        klPrintAssert("key.isValid() && key.canConvert<CReadConfirmationFetchKey>()", __FILE__, __LINE__);
        return CFetchResult();
    }
    if (!isRunnable())
        return CFetchResult();

    CReadConfirmationFetchFilters filters;
    filters.key = keyVariant.value<CReadConfirmationFetchKey>();
    const CReadConfirmationFetchKey& key = filters.key;
    CDBAPI db;
    filters.versionFilter = CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting, true);
    filters.confirmed = readConfirmationFilterValue(key.searchFilter);
    QHash<quint32, QString> names;
    CReadConfirmations::refreshUserDisplayNameLookup(names, key.spaceID);
    filters.userNames = names;

    if (fetchRequest.fetchType() == CFetchInfo::FullFetch) {
        QElapsedTimer timer;
        timer.start();
        CDBQuery groupQuery;
        if (!runReadConfirmationViewQuery(db, filters, groupQuery)) {
            result.setFullFetchResult(CModelDataList());
            return result;
        }
        if (!isRunnable())
            return CFetchResult();
        CModelDataList rows = fromQuery(groupQuery, key.spaceID, key.fetchMode, key.pathAndName,
                                        key.idsToFetchDetails, false, filters.userNames);
        // The open groups still on view; a group the filters now leave out
        // brings no versions along.
        QSet<CReadConfirmationID> openShown;
        const QSet<CReadConfirmationID> open(key.idsToFetchDetails.cbegin(), key.idsToFetchDetails.cend());
        for (const CModelData& row : qAsConst(rows)) {
            const CReadConfirmationID id = readConfirmationRowID(row);
            if (open.contains(id))
                openShown.insert(id);
        }
        if (!openShown.isEmpty()) {
            QSet<unsigned int> members;
            QSet<unsigned int> files;
            for (const CReadConfirmationID& id : qAsConst(openShown)) {
                members.insert(id.userID());
                files.insert(id.fileID());
            }
            CDBQuery versionQuery = runReadConfirmationVersionQuery(db, filters, members, files, filters.confirmed);
            if (!isRunnable())
                return CFetchResult();
            const CModelDataList versions = fromQuery(versionQuery, key.spaceID, key.fetchMode, key.pathAndName,
                                                      key.idsToFetchDetails, true, filters.userNames);
            for (const CModelData& row : versions) {
                if (openShown.contains(readConfirmationRowID(row).group()))
                    rows.append(row);
            }
        }
        KL_LOG << QStringLiteral("fetchTime: %1 msec").arg(timer.elapsed());
        result.setFullFetchResult(rows);
        return result;
    }

    // Partial: the groups asked for, the last word on each one counting.
    QHash<CReadConfirmationID, bool> requested;
    for (const QVariant& id : fetchRequest.partialFetchIDs()) {
        if (!id.isValid() || !id.canConvert<CReadConfirmationPartialFetchID>())
            continue;
        const CReadConfirmationPartialFetchID partial = id.value<CReadConfirmationPartialFetchID>();
        requested.insert(partial.id.group(), partial.open);
    }
    QMap<QVariant, CModelData> updated;
    if (requested.isEmpty()) {
        result.setPartialFetchResult(updated);
        return result;
    }
    QList<CReadConfirmationID> opened;
    QSet<unsigned int> members;
    QSet<unsigned int> files;
    for (auto it = requested.cbegin(); it != requested.cend(); ++it) {
        if (it.value())
            opened.append(it.key());
        members.insert(it.key().userID());
        files.insert(it.key().fileID());
    }
    if (!isRunnable())
        return CFetchResult();
    QElapsedTimer timer;
    timer.start();

    // The groups as the view's own filters give them: a group that no
    // longer passes them goes from the list.
    QSet<CReadConfirmationID> shown;
    CDBQuery groupQuery;
    if (runReadConfirmationViewQuery(db, filters, groupQuery)) {
        const CModelDataList groups =
            fromQuery(groupQuery, key.spaceID, key.fetchMode, key.pathAndName, opened, false, filters.userNames);
        for (const CModelData& row : groups) {
            const CReadConfirmationID id = readConfirmationRowID(row);
            if (!requested.contains(id))
                continue;
            shown.insert(id);
            updated.insert(QVariant::fromValue(id), row);
        }
    }
    for (auto it = requested.cbegin(); it != requested.cend(); ++it) {
        if (!shown.contains(it.key()))
            updated.insert(QVariant::fromValue(it.key()), CModelData());
    }
    if (!isRunnable())
        return CFetchResult();

    // Every version the list may hold for these groups, whatever its
    // confirmation, so that a closed group loses all of them.
    CDBQuery versionQuery = runReadConfirmationVersionQuery(db, filters, members, files, COptional<bool>());
    const CModelDataList versions =
        fromQuery(versionQuery, key.spaceID, key.fetchMode, key.pathAndName, opened, true, filters.userNames);
    for (const CModelData& row : versions) {
        const CReadConfirmationID id = readConfirmationRowID(row);
        const auto group = requested.constFind(id.group());
        if (group == requested.cend())
            continue;
        const bool keep = group.value() && shown.contains(id.group()) && readConfirmationRowPasses(row, filters.confirmed);
        updated.insert(QVariant::fromValue(id), keep ? row : CModelData());
    }
    KL_LOG << QStringLiteral("fetchTime (IDs: %1): %2 msec").arg(fetchRequest.partialFetchIDs().size()).arg(timer.elapsed());
    result.setPartialFetchResult(updated);
    return result;
}

CModelDataList CReadConfirmationModelDataFetcher::fromQuery(CDBQuery& query, uint spaceID,
                                                            CReadConfirmationListModel::Mode mode,
                                                            const QString& pathAndName,
                                                            const QList<CReadConfirmationID>& openGroups,
                                                            bool details, const QHash<uint, QString>& userNames)
{
    CModelDataList rows;
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return rows;
    }
    if (!query.isActive())
        return rows;
    const int count = query.getRows();
    if (count > 0)
        rows.reserve(count);
    const CPath base = pathAndName.isEmpty() ? CPath() : CPath(pathAndName);
    const QSet<CReadConfirmationID> open(openGroups.cbegin(), openGroups.cend());
    const QString versionText = tr("Version: %1");
    while (query.next()) {
        const uint fileID = query.value(QStringLiteral("FileID")).toUInt();
        const uint versionID = details ? query.value(QStringLiteral("VersionID")).toUInt() : 0;
        const uint userID = query.value(QStringLiteral("UserID")).toUInt();
        CPath filePath(query.value(QStringLiteral("Path")).toString());
        filePath.append(CPath(query.value(QStringLiteral("Name")).toString()));
        const uint versionNo = query.value(QStringLiteral("VNo")).toUInt();
        const double confirmedAt = query.value(QStringLiteral("ConfirmationTime")).toDouble();
        const QDateTime time =
            confirmedAt == 0.0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(confirmedAt)).toUTC();
        const QString timeText = time.isValid() ? CDateTimeHelper::dateTimeToGuiString(time.toLocalTime()) : QString();
        const uint detailCount = details ? 0 : query.value(QStringLiteral("DetailCount")).toUInt();
        const QString userName = userNames.value(userID);
        const CReadConfirmationID id(fileID, userID, userName, filePath.absolutePathAndName(false, true), versionID,
                                     details ? versionNo : 0);

        CModelData row;
        const QString versionMessage = versionText.arg(versionNo);
        switch (mode) {
        case RCModel::Space:
        case RCModel::SpaceAnonymous:
        case RCModel::File:
        case RCModel::FileAnonymous:
            row.insert(RCModel::SectionString, id.pathAndName());
            row.insert(RCModel::Message, details ? versionMessage : userName);
            break;
        case RCModel::Folder:
        case RCModel::FolderAnonymous:
            row.insert(RCModel::SectionString,
                       filePath.relativeTo(base, Qt::CaseSensitive).absolutePathAndName(false, true));
            row.insert(RCModel::Message, details ? versionMessage : userName);
            break;
        case RCModel::Member:
            row.insert(RCModel::SectionString, filePath.parent().absolutePathAndName(false, true));
            row.insert(RCModel::Message, details ? versionMessage : filePath.name());
            break;
        default:
            klPrintAssert("false", __FILE__, __LINE__);
            break;
        }
        row.insert(RCModel::ReadConfirmationID, QVariant::fromValue(id));
        row.insert(RCModel::Timestamp, time);
        row.insert(RCModel::DateTimeString, timeText);
        row.insert(RCModel::Confirmed, time.isValid());
        row.insert(RCModel::MessageElideMode, int(Qt::ElideRight));
        row.insert(RCModel::DetailCount, detailCount);
        row.insert(RCModel::IsOpen, !details && open.contains(id));
        row.insert(RCModel::IsOpenRequested, false);
        row.insert(RCModel::IsDetail, details);
        row.insert(RCModel::SubMessage, details ? QString() : versionMessage);
        row.insert(RCModel::SubMessageElideMode, int(Qt::ElideMiddle));
        rows.append(row);
    }
    return rows;
}
