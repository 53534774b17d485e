// Registers the types the program registers before its first list model,
// and ends the thread FETCH after the last test, as the program does when
// it quits, so that fetchers still registered go with it.
#include "models/CAbstractListModel.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CModelDataFetcherController.h"
#include "models/CVersionListModel.h"

#include <gtest/gtest.h>

namespace {

class CModelsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        CModelDataFetcherController::registerMetaTypes();
        qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
        // The version list's sort key, as the program registers it: without
        // the comparators equal keys compare unequal and rows do not sort.
        CVersionListModel::registerSortPairType();
        registerFetchKeyMetaTypes();
    }
    void TearDown() override { CModelDataFetcherController::destroy(); }
};

const ::testing::Environment* const s_ModelsEnvironment =
    ::testing::AddGlobalTestEnvironment(new CModelsEnvironment());

} // namespace
