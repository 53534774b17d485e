#include "models/CReadConfirmationFetchKey.h"

#include "kernel/CGlobal.h"

#include <algorithm>

CReadConfirmationFetchKey::CReadConfirmationFetchKey(CReadConfirmationListModel::Mode fetchMode, uint sID, uint uID,
                                                     uint fID, QString pn, bool trash, const QString& searchTerm,
                                                     CReadConfirmationListModel::Filter searchFilter,
                                                     const QList<CReadConfirmationID>& idsToFetchDetails)
    : fetchMode(fetchMode), spaceID(sID), userID(uID), fileID(fID), pathAndName(std::move(pn)), trash(trash),
      searchTerm(searchTerm), searchFilter(searchFilter), idsToFetchDetails(idsToFetchDetails)
{
    using M = CReadConfirmationListModel;
    if (!(sID && ((fetchMode == M::Space) || ((fetchMode == M::Folder) && !pathAndName.isEmpty()) ||
                  ((fetchMode == M::File) && fID) || ((fetchMode == M::Member) && uID) ||
                  ((fetchMode == M::SpaceAnonymous) && uID) || ((fetchMode == M::FolderAnonymous) && uID) ||
                  ((fetchMode == M::FileAnonymous) && uID))))
        klPrintAssert("sID && ((fetchMode == CReadConfirmationListModel::Space) || ((fetchMode == "
                      "CReadConfirmationListModel::Folder) && !pn.isEmpty()) || ((fetchMode == "
                      "CReadConfirmationListModel::File) && fID) || ((fetchMode == CReadConfirmationListModel::Member) "
                      "&& uID) || ((fetchMode == CReadConfirmationListModel::SpaceAnonymous) && uID) || ((fetchMode == "
                      "CReadConfirmationListModel::FolderAnonymous) && uID) || ((fetchMode == "
                      "CReadConfirmationListModel::FileAnonymous) && uID) )",
                      __FILE__, __LINE__);
}

bool CReadConfirmationFetchKey::operator==(const CReadConfirmationFetchKey& other) const
{
    return fetchMode == other.fetchMode && spaceID == other.spaceID && userID == other.userID &&
           fileID == other.fileID && pathAndName == other.pathAndName && trash == other.trash &&
           searchTerm == other.searchTerm && searchFilter == other.searchFilter &&
           idsToFetchDetails == other.idsToFetchDetails;
}

bool CReadConfirmationFetchKey::operator<(const CReadConfirmationFetchKey& other) const
{
    if (fetchMode != other.fetchMode)
        return fetchMode < other.fetchMode;
    if (spaceID != other.spaceID)
        return spaceID < other.spaceID;
    if (userID != other.userID)
        return userID < other.userID;
    if (fileID != other.fileID)
        return fileID < other.fileID;
    if (pathAndName != other.pathAndName)
        return pathAndName < other.pathAndName;
    if (searchTerm != other.searchTerm)
        return searchTerm < other.searchTerm;
    if (searchFilter != other.searchFilter)
        return searchFilter < other.searchFilter;
    // Keys that differ in trash or open groups are unequal, so they must
    // order too: QVariant's comparison and QMap read both operators.
    if (trash != other.trash)
        return !trash;
    return std::lexicographical_compare(idsToFetchDetails.cbegin(), idsToFetchDetails.cend(),
                                        other.idsToFetchDetails.cbegin(), other.idsToFetchDetails.cend());
}

QString CReadConfirmationFetchKey::toString() const
{
    return QStringLiteral("fetchMode: %1 spaceID: %2 userID: %3 fileID: %4 pathAndName: %5 trash: %6 searchTerm: %7 "
                          "searchFilter: %8 idsToFetchDetailsCount: %9")
        .arg(QString::number(int(fetchMode)), QString::number(spaceID), QString::number(userID),
             QString::number(fileID), pathAndName, trash ? QStringLiteral("true") : QStringLiteral("false"),
             searchTerm, QString::number(int(searchFilter)), QString::number(idsToFetchDetails.size()));
}

QDebug operator<<(QDebug debug, const CReadConfirmationFetchKey& key)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << key.toString();
    return debug;
}
