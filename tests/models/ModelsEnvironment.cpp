// Ends the thread FETCH after the last test, as the program does when it
// quits, so that fetchers still registered go with it.
#include "models/CModelDataFetcherController.h"

#include <gtest/gtest.h>

namespace {

class CModelsEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { CModelDataFetcherController::destroy(); }
};

const ::testing::Environment* const s_ModelsEnvironment =
    ::testing::AddGlobalTestEnvironment(new CModelsEnvironment());

} // namespace
