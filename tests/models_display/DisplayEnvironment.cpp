// What the display tests' models need before the first of them, as the
// program does before its first list model; the display itself and the
// application object come from the common main() (label "display").
#include "core/CNetworkState.h"
#include "models/CAbstractListModel.h"
#include "models/CModelDataFetcherController.h"

#include <gtest/gtest.h>

namespace {

class CModelsDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Qt Quick's software renderer draws, as the program's OpenGL
        // fall-back does: the lists' pictures do not depend on the GL driver.
        qputenv("QT_QUICK_BACKEND", "software");
        CModelDataFetcherController::registerMetaTypes();
        qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
        CNetworkState::instance();
    }
    void TearDown() override { CModelDataFetcherController::destroy(); }
};

[[maybe_unused]] ::testing::Environment* const g_ModelsDisplayEnvironment =
    ::testing::AddGlobalTestEnvironment(new CModelsDisplayEnvironment);

} // namespace
