#include "models/CActivityFetchKey.h"

#include "kernel/CGlobal.h"
#include "models/CModelDataFetcher.h"

#include <tuple>

static bool activityKeyTimesClose(const QDateTime& a, const QDateTime& b)
{
    // Null date-times read as 0 ms, so two null ends are equal.
    const qint64 msA = a.isValid() ? a.toMSecsSinceEpoch() : 0;
    const qint64 msB = b.isValid() ? b.toMSecsSinceEpoch() : 0;
    return qAbs(msA - msB) < 500;
}

bool CActivityFetchKey::operator<(const CActivityFetchKey& other) const
{
    const auto mine = std::make_tuple(int(fetchMode), spaceID, addressID, userID, fileID, searchFilter,
                                      searchUserFilter);
    const auto theirs = std::make_tuple(int(other.fetchMode), other.spaceID, other.addressID, other.userID,
                                        other.fileID, other.searchFilter, other.searchUserFilter);
    if (mine != theirs)
        return mine < theirs;
    if (searchTerm != other.searchTerm)
        return searchTerm < other.searchTerm;
    if (minDateTime != other.minDateTime)
        return minDateTime < other.minDateTime;
    return maxDateTime < other.maxDateTime;
}

bool CActivityFetchKey::operator==(const CActivityFetchKey& other) const
{
    return fetchMode == other.fetchMode && spaceID == other.spaceID && userID == other.userID &&
           addressID == other.addressID && fileID == other.fileID && searchFilter == other.searchFilter &&
           searchUserFilter == other.searchUserFilter && searchTerm == other.searchTerm &&
           activityKeyTimesClose(minDateTime, other.minDateTime) &&
           activityKeyTimesClose(maxDateTime, other.maxDateTime) && idsToFetchDetails == other.idsToFetchDetails;
}

QString CActivityFetchKey::toString() const
{
    static const QString format = QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz");
    return QStringLiteral("fetchMode: %1 spaceID: %2 userID: %3 addressID: %4 fileID: %5 searchFilter: %6 "
                          "searchUserFilter: %7 searchTerm: %8 minDateTime: %9 maxDateTime: %10 "
                          "idsToFetchDetailsCount: %11")
        .arg(int(fetchMode))
        .arg(spaceID)
        .arg(userID)
        .arg(addressID)
        .arg(fileID)
        .arg(searchFilter)
        .arg(searchUserFilter)
        .arg(searchTerm, minDateTime.toString(format), maxDateTime.toString(format))
        .arg(idsToFetchDetails.size());
}

QDebug operator<<(QDebug debug, const CActivityFetchKey& key)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << key.toString();
    return debug;
}

bool CActivityPartialFetchID::operator<(const CActivityPartialFetchID& other) const
{
    if (id < other.id)
        return true;
    if (other.id < id)
        return false;
    return !open && other.open;
}

void CActivityPartialFetchID::registerMetaType()
{
    if (!registerModelKeyType<CActivityPartialFetchID>("CActivityPartialFetchID"))
        klPrintAssert("ok", __FILE__, __LINE__);
}
