// The rows of the transfer list, collected on FETCH from the transfer
// manager's queues: all group rows of the key's Spaces with the details of
// the open groups (full fetch), or the groups the user just opened or
// closed (partial fetch). The manager makes every row; the fetcher holds
// the database lock and the manager's mutex meanwhile, so that one answer
// shows one state of the queues. Keeps no state between fetches.
#pragma once

#include "models/CModelDataFetcher.h"

class CTransferModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CTransferModelDataFetcher(QObject* parent = nullptr);
    ~CTransferModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
