// The rows of the activity list, computed on FETCH. The fetcher builds no
// row itself: it hands the search, filters and open groups of the request's
// key to the process-wide activity feed and packs what the feed returns.
// A full fetch gives the group rows of the interval with the detail rows of
// the open groups after them; a partial fetch gives the fresh group rows of
// the named groups with their detail rows added (open) or emptied (closed).
#pragma once

#include "models/CModelDataFetcher.h"

#include <QObject>

class CActivityModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Numbers of the full fetch's result properties.
    enum ResultProperty {
        ActivityCount = 0,      // activities found (uint)
        UnknownActivityIDs = 1, // ActivityIDSet: open groups without detail rows now
        FetchedSpaceIDs = 2,    // QSet<unsigned int>: the Spaces read
    };

    // Every request is served, oldest first.
    explicit CActivityModelDataFetcher(QObject* parent = nullptr);

    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
