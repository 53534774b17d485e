#include "gui/CNativeMediaModelDataFetcher.h"

CNativeMediaModelDataFetcher::CNativeMediaModelDataFetcher(QObject* parent) : CModelDataFetcher(Stack, parent) {}

CNativeMediaModelDataFetcher::~CNativeMediaModelDataFetcher() = default;

CFetchResult CNativeMediaModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    return CFetchResult(static_cast<const CFetchInfo&>(fetchRequest));
}
