// The rows of the snapshot list, computed on FETCH from the snapshot list
// the Space holds; a user's refresh has the Space list them on the host
// server first.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QObject>

class CPitSnapshotModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CPitSnapshotModelDataFetcher(QObject* parent = nullptr);

    // Full fetches of a PitSnapshotRefreshData. A bad key, a Space that is
    // gone or a listing the server cannot give (no ZODa3, older than 3.7)
    // answers an invalid result: the rows shown stay.
    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
