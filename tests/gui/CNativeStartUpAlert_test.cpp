// A failed start in the QML window is an alert of the alert manager that
// ends the program once dismissed.
#include "app/CMobileGuiStartUp.h"
#include "gui/CNativeDialogs.h"
#include "gui/CNativeStartUpAlert.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestSettings.h"

#include <gtest/gtest.h>

TEST(NativeStartUpAlert, aFailedStartAsksTheAlertManagerWithTheStartUpAsReceiverOfTheDismissal)
{
    CTestSettings world;
    world.load();
    auto presenter = CRecordingPresenter::install();
    CStartUpAlertService::install(std::make_shared<CNativeStartUpAlert>());
    {
        CMobileGuiStartUp startUp(false, false);
        startUp.showErrorMessage(QStringLiteral("Error"), QStringLiteral("The database is locked"));
        startUp.showAlertMessage();
        ASSERT_TRUE(presenter->waitForAlerts(1));
        const CAlertRequest shown = presenter->alerts()[0].request;
        EXPECT_EQ(shown.title(), QStringLiteral("Error"));
        EXPECT_EQ(shown.text(), QStringLiteral("The database is locked"));
        EXPECT_EQ(shown.buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
        EXPECT_EQ(shown.receiver().data(), &startUp);
        EXPECT_EQ(shown.member(), QByteArray("1onErrorShown()"));
        EXPECT_FALSE(shown.richText());
    }
    // Gone before the answer: the test program is not ended by it.
    presenter->answerAlert(CNativeButtonDialog::Ok);
    CStartUpAlertService::install(nullptr);
    CNativeDialogPresenterService::install(nullptr);
}
