// The rows of the member list, computed on FETCH: every member of the Space
// the request's key names who is still in it (a local user who may not see
// the members sees only himself), one row of the member list's roles each,
// in ascending user ID.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QObject>

class CUserModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CUserModelDataFetcher(QObject* parent = nullptr);

    // Full fetches only; a key that is no Space ID gives an invalid result,
    // which the model does not apply; a Space that is gone gives no rows.
    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
