// The rows of the server list, computed on FETCH: one row per server record
// of the Space manager whose URL names a known kind, every role of
// CServerListModel::Role filled. The key true lists only the kinds the
// settings switch on. No state between fetches.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QObject>

class CServerModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Only the newest waiting request is kept.
    explicit CServerModelDataFetcher(QObject* parent = nullptr);

    // Full fetches; another kind is answered as one after an assertion.
    CFetchResult fetch(CFetchRequest fetchRequest) override;
    // The rows for a key, on the calling thread (FETCH, or a test's).
    static CModelDataList fetchRows(bool enabledKindsOnly);
};
