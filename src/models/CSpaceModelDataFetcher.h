// The rows of the Space list, computed on FETCH: every Space of the Space
// manager that the request's filter selects, one row of 117 roles each
// (identity, phase and state, membership, activity, sizes, what the local
// user may do, settings, server, and the roles of one address's member).
#pragma once

#include "models/CModelDataFetcher.h"
#include "models/CSpaceListModel.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

class CSpace;

class CSpaceModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CSpaceModelDataFetcher(QObject* parent = nullptr);

    // Only full fetches: every row in one result with properties 0 (any
    // Space ZODa3-compatible) and 1 (always false).
    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // The rows of every Space the key selects, in the manager's order, and
    // whether any of them is ZODa3-compatible (result property 0).
    static QList<CModelData> fetchRows(const SpaceFilterData& key, bool* anySpaceSupportsZODa3);

    // Whether a snapshot of the Space can be made now, by this client from
    // its own log (role 71) or by the host server (role 72); the Space-list
    // row and the forced-snapshot action ask the same question.
    struct CSnapshotPossibility
    {
        bool client = false;
        bool server = false;
    };
    static CSnapshotPossibility snapshotPossibility(const CSpace& space);
};
