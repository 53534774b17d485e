// The start-up object asks the window's login dialog runner to show the
// login when the start needs one and again when a later status needs one;
// the engine itself knows no dialog.
#include "app/ALoginDialogRunner.h"
#include "app/CMobileGuiStartUp.h"

#include "RegServerCom/CRegServer.h"
#include "core/CTask.h"
#include "kernel/CKernel.h"

#include "support/CTestAccount.h"
#include "support/CTestSettings.h"

#include <QCoreApplication>
#include <QList>

#include <gtest/gtest.h>

namespace {

class CRecordingLoginRunner : public ALoginDialogRunner
{
public:
    void runLoginDialog(QObject* startUp) override { m_Calls << Call{"run", startUp, status()}; }
    void disconnectLoginDialog(QObject* startUp) override { m_Calls << Call{"disconnect", startUp, status()}; }
    void runLoginDialogAgain(QObject* startUp) override { m_Calls << Call{"again", startUp, status()}; }
    void stopLoginDialogTimer() override { m_Calls << Call{"stop", nullptr, status()}; }

    struct Call
    {
        QString what;
        QObject* startUp;
        int status;
    };
    QList<Call> m_Calls;

private:
    static int status() { return CKernel::sRegServer()->getRegistrationStatus(); }
};

class LoginDialogStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        CTestAccount::reset();
        CLoginDialogRunnerService::install(m_Runner);
    }
    void TearDown() override
    {
        CLoginDialogRunnerService::install(nullptr);
        CTestAccount::reset();
        QCoreApplication::processEvents();
        CTask::s_AppState = CTask::AS_Running;
    }

    CTestSettings m_Settings;
    std::shared_ptr<CRecordingLoginRunner> m_Runner = std::make_shared<CRecordingLoginRunner>();
};

} // namespace

TEST_F(LoginDialogStartTest, aStartThatNeedsALoginRunsTheDialogAndLaterStatusesRunItAgain)
{
    CMobileGuiStartUp startUp(false, false);
    // The boot's own status changes come before the start decides.
    CTestAccount::set(CTestAccount::OnceOffLoginPending);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Runner->m_Calls.isEmpty());

    CTestAccount::reset();
    QCoreApplication::processEvents();
    ASSERT_TRUE(startUp.startApplication());
    ASSERT_EQ(m_Runner->m_Calls.size(), 1);
    EXPECT_EQ(m_Runner->m_Calls[0].what, QStringLiteral("run"));
    EXPECT_EQ(m_Runner->m_Calls[0].startUp, &startUp);

    struct Case
    {
        CTestAccount::State state;
        int status;
        bool runsAgain;
    };
    const Case cases[] = {
        {CTestAccount::LoggedIn, 5, false},       {CTestAccount::UserDisabled, 3, false},
        {CTestAccount::DeviceWipedOut, 4, false}, {CTestAccount::SuperPinLocked, 6, true},
        {CTestAccount::OnceOffLoginPending, 7, true}, {CTestAccount::NotRegistered, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_Runner->m_Calls.clear();
        CTestAccount::set(c.state);
        QCoreApplication::processEvents();
        bool ranInThisStatus = false;
        for (const CRecordingLoginRunner::Call& call : m_Runner->m_Calls) {
            EXPECT_EQ(call.what, QStringLiteral("again"));
            EXPECT_EQ(call.startUp, &startUp);
            // Only statuses that need a login bring the dialog back.
            EXPECT_TRUE(QList<int>({0, 1, 2, 6, 7}).contains(call.status)) << call.status;
            ranInThisStatus = ranInThisStatus || call.status == c.status;
        }
        EXPECT_EQ(ranInThisStatus, c.runsAgain);
    }

    // Quitting stops the dialog's timer.
    m_Runner->m_Calls.clear();
    startUp.onAboutToQuit();
    ASSERT_FALSE(m_Runner->m_Calls.isEmpty());
    EXPECT_EQ(m_Runner->m_Calls.last().what, QStringLiteral("stop"));
}
