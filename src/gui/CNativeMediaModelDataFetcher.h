// The rows of the media model; without a media back end every answer is
// empty.
#pragma once

#include "models/CModelDataFetcher.h"

class CNativeMediaModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    explicit CNativeMediaModelDataFetcher(QObject* parent = nullptr);
    ~CNativeMediaModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
