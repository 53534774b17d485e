// What the activity list asks its fetcher for: the key of a full fetch
// (which activities, in which interval, with which open groups) and the
// name of one group whose detail rows a partial fetch adds or removes.
// Both travel in QVariants through queued signals and are compared there:
// the list takes a result only for a key equal to its own, and the
// throttle and the partial gathering drop repeats.
#pragma once

#include "core/CActivityID.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

// The open groups a full fetch found no detail rows for any more.
using ActivityIDSet = QSet<CActivityID>;

class CActivityFetchKey
{
public:
    // The same numbers as CTransferActivityListModel::Mode.
    enum ActivityFetchMode {
        GlobalFetch = 0,
        SingleSpaceFetch = 1,
        SingleSpaceUnViewedFetch = 2,
        SpaceMemberFetch = 3,
        UserFetch = 4,
        FileFetch = 5,
    };

    ActivityFetchMode fetchMode = GlobalFetch;
    QDateTime minDateTime; // UTC
    QDateTime maxDateTime; // UTC
    quint32 spaceID = 0;
    quint32 userID = 0;
    quint32 addressID = 0;
    quint32 fileID = 0;
    QString searchTerm;
    quint32 searchFilter = 0;  // CActivityListModel::ActivityFilter bits
    qint32 searchUserFilter = 0; // one CActivityListModel::ActivityUserFilter
    QList<CActivityID> idsToFetchDetails;

    // Field by field (address before user); the open groups take no part.
    bool operator<(const CActivityFetchKey& other) const;
    // Keys built a few hundred milliseconds apart for the same selection
    // are the same request: both interval ends may differ by up to 499 ms.
    // The open groups must match in order.
    bool operator==(const CActivityFetchKey& other) const;
    bool operator!=(const CActivityFetchKey& other) const { return !(*this == other); }

    QString toString() const;
};

// One group to open (its detail rows wanted) or to close (rows to go).
class CActivityPartialFetchID
{
public:
    CActivityPartialFetchID() = default;
    CActivityPartialFetchID(const CActivityID& groupID, bool isOpen) : id(groupID), open(isOpen) {}

    CActivityID id;
    bool open = false;

    // By ID, then closed before open.
    bool operator<(const CActivityPartialFetchID& other) const;
    bool operator==(const CActivityPartialFetchID& other) const { return id == other.id && open == other.open; }
    bool operator!=(const CActivityPartialFetchID& other) const { return !(*this == other); }

    // The meta type with its comparators, once; without them two variants
    // of one ID compare unequal and the partial gathering keeps repeats.
    static void registerMetaType();
};

QDebug operator<<(QDebug debug, const CActivityFetchKey& key);

Q_DECLARE_METATYPE(CActivityFetchKey)
Q_DECLARE_METATYPE(CActivityPartialFetchID)
