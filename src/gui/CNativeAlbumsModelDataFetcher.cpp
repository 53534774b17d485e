#include "gui/CNativeAlbumsModelDataFetcher.h"

CNativeAlbumsModelDataFetcher::CNativeAlbumsModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CNativeAlbumsModelDataFetcher::~CNativeAlbumsModelDataFetcher() = default;

CFetchResult CNativeAlbumsModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    return CFetchResult(static_cast<const CFetchInfo&>(fetchRequest));
}
