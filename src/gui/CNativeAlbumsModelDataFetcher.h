// The rows of the albums model; without a media back end every answer is
// empty.
#pragma once

#include "models/CModelDataFetcher.h"

class CNativeAlbumsModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    explicit CNativeAlbumsModelDataFetcher(QObject* parent = nullptr);
    ~CNativeAlbumsModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;
};
