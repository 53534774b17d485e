// The folder picker's default and the screen calls' seam.
#include "gui/CNativeDialogs.h"
#include "gui/CScreenManager.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestSettings.h"

#include <gtest/gtest.h>

TEST(ScreenSeams, theFolderPickerWithoutWidgetsAnswersNoFolderAndWarnsAndTestsCanAnswer)
{
    {
        CLogCapture log;
        EXPECT_TRUE(CFolderPickerService::current()->getExistingDirectory("Choose", "/tmp", 0).isEmpty());
        EXPECT_EQ(log.withTag("[Warning]").size(), 1);
    }
    auto picker = CAnsweringFolderPicker::install("/tmp/x");
    EXPECT_EQ(CFolderPickerService::current()->getExistingDirectory("Choose", "/tmp", 1), "/tmp/x");
    CFolderPickerService::install(nullptr);

    auto screens = CRecordingScreenCalls::install();
    CScreenManager::showAutoFileDownloadWarning(5);
    EXPECT_EQ(screens->warnings(), QList<KLSpaceID>{5});
    CScreenCallsService::install(nullptr);
}

