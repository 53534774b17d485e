#include "app/CLoginDefaults.h"
#include "app/CLoginDialogImpl.h"
#include "app/KLLoginDialog.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Controls that only carry events: what the front end would implement is
// left empty.
class LoginModelTextField : public KLTextField
{
public:
    void setVisible(bool) override {}
    bool isVisible() override { return true; }
    void setEnabled(bool) override {}
    void selectAllAndSetFocus() override {}
    void setReadOnly(bool) override {}
    bool isReadOnly() override { return false; }
    void setText(const char*) override {}
    const char* text() override { return ""; }
    void highlight(KLPhrase) override {}
};

class LoginModelButton : public KLButton
{
public:
    void setVisible(bool) override {}
    void setEnabled(bool) override {}
    void setFocus() override {}
    void setDefault(bool) override {}
    void setText(const char*) override {}
    void setPhrase(KLPhrase) override {}
};

class LoginModelSelector : public KLSelector
{
public:
    void setVisible(bool) override {}
    bool isVisible() override { return true; }
    void setEnabled(bool) override {}
    void setFocus() override {}
    void clear() override {}
    void addTextItem(const char*, const char*) override {}
    void addPhraseItem(KLPhrase, const char*) override {}
    void selectItem(int) override {}
    int selectedItem() override { return 0; }
    int itemCount() override { return 0; }
    const char* textItem(int) override { return ""; }
};

class LoginModelBrowser : public KLBrowser
{
public:
    void setEnabled(bool) override {}
    const char* url() override { return ""; }
    void setURL(const char*) override {}
    int width() override { return 0; }
    int height() override { return 0; }
    const char* getField(const char*) override { return ""; }
    void copyPage(KLBrowser*) override {}
};

// A dialog without a front end: it only forwards to the logic.
class LoginModelDialog : public KLLoginDialog
{
public:
    void setTitle(KLPhrase) override {}
    void showSplashScreen(bool) override {}
    bool isRunning() override { return false; }
    void quit() override {}
    void startTimer(int) override {}
    void stopTimer() override {}
    void openURL(const char*) override {}
    void addPanel(KLControlID) override {}
};

// Receivers that say when they go.
class LoginModelGoneReceiver : public KLControlImpl
{
public:
    explicit LoginModelGoneReceiver(int* gone) : m_Gone(gone) {}
    ~LoginModelGoneReceiver() override { ++*m_Gone; }

private:
    int* m_Gone;
};

int g_LoginModelFirst = 0;
int g_LoginModelSecond = 0;
KLControlImpl* g_LoginModelLastImpl = nullptr;
CLoginDialogImpl* g_LoginModelLastDialog = nullptr;

void loginModelFirst(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    ++g_LoginModelFirst;
    g_LoginModelLastImpl = impl;
    g_LoginModelLastDialog = dialog;
}

void loginModelSecond(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    ++g_LoginModelSecond;
    g_LoginModelLastImpl = impl;
    g_LoginModelLastDialog = dialog;
}

} // namespace

TEST(LoginControlModel, eventsReachTheMappedCallbackAndNothingWithoutAReceiver)
{
    LoginModelDialog dialog;
    LoginModelTextField field;
    LoginModelButton button;
    LoginModelSelector selector;
    LoginModelBrowser browser;

    struct Case
    {
        const char* event;
        KLControl* control;
        std::function<void()> raise;
        int first;
        int second;
    };
    const Case cases[] = {
        {"textChanged", &field, [&] { field.textChanged(); }, 1, 0},
        {"textComplete", &field, [&] { field.textComplete(); }, 0, 1},
        {"buttonPressed", &button, [&] { button.buttonPressed(); }, 1, 0},
        {"itemSelected", &selector, [&] { selector.itemSelected(); }, 1, 0},
        {"pageLoading", &browser, [&] { browser.pageLoading(); }, 1, 0},
        {"pageLoaded", &browser, [&] { browser.pageLoaded(); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // No receiver: nothing happens.
        g_LoginModelFirst = g_LoginModelSecond = 0;
        delete c.control->impl();
        c.control->setImpl(nullptr);
        c.raise();
        EXPECT_EQ(g_LoginModelFirst + g_LoginModelSecond, 0);

        auto* impl = new KLLoginControImpl(c.control, dialog.logic(), loginModelFirst, loginModelSecond);
        c.control->setImpl(impl);
        c.raise();
        EXPECT_EQ(g_LoginModelFirst, c.first);
        EXPECT_EQ(g_LoginModelSecond, c.second);
        EXPECT_EQ(g_LoginModelLastImpl, impl);
        EXPECT_EQ(g_LoginModelLastDialog, dialog.logic());
        EXPECT_EQ(impl->control(), c.control);

        // Null callbacks ignore their events.
        g_LoginModelFirst = g_LoginModelSecond = 0;
        c.control->setImpl(new KLLoginControImpl(c.control, dialog.logic(), nullptr, nullptr));
        delete impl;  // replaced, so not deleted by the control
        c.raise();
        EXPECT_EQ(g_LoginModelFirst + g_LoginModelSecond, 0);
    }
}

TEST(LoginControlModel, theLogicOwnsItsControlsAndAControlItsReceiver)
{
    int gone = 0;
    {
        LoginModelDialog dialog;
        ASSERT_NE(dialog.logic(), nullptr);
        EXPECT_EQ(dialog.logic()->dialog(), &dialog);
        // Every identifier is a page the logic can work with, added or not,
        // the one without an item included.
        for (KLControlID id : {KL_LOADING_SCREEN, KL_SET_PWD_REGISTER, KL_RECOVERY_MESSAGE})
            EXPECT_TRUE(dialog.hasPanel(id));
        EXPECT_TRUE(dialog.hasProfilePanel());

        // Under an identifier the logic binds nothing to, the control keeps
        // the receiver it came with (a bound one gets the logic's).
        auto* button = new LoginModelButton;
        button->setImpl(new LoginModelGoneReceiver(&gone));
        dialog.addControl(KL_LOADING_SCREEN, button);
        EXPECT_EQ(dialog.logic()->control(KL_LOADING_SCREEN), button);
        EXPECT_EQ(dialog.logic()->control(KL_SET_PWD_LOGIN), nullptr);

        // The start goes to the registration server; the pages' tests drive
        // it (tests/login_display).
        dialog.init();
        dialog.tick();
        EXPECT_EQ(dialog.logic()->initCount(), 1);
        EXPECT_EQ(dialog.logic()->tickCount(), 1);
        EXPECT_EQ(gone, 0);
    }
    // The dialog took the logic, the logic the button, the button its receiver.
    EXPECT_EQ(gone, 1);
}

TEST(LoginControlModel, defaultsStartEmptyAndCopyEveryField)
{
    const CLoginDefaults fresh;
    EXPECT_FALSE(fresh.m_FillPending);
    EXPECT_FALSE(fresh.m_ExternalAuth);
    EXPECT_TRUE(fresh.m_LoginName.isEmpty() && fresh.m_Email.isEmpty() && fresh.m_Distributor.isEmpty() &&
                fresh.m_RegServerName.isEmpty() && fresh.m_ExtCookie.isEmpty());

    CLoginDefaults filled;
    filled.m_FillPending = true;
    filled.m_ExternalAuth = true;
    filled.m_LoginName = QStringLiteral("anna");
    filled.m_Email = QStringLiteral("anna@example.org");
    filled.m_Distributor = QStringLiteral("DIST");
    filled.m_RegServerName = QStringLiteral("reg1");
    filled.m_ExtCookie = QStringLiteral("c00kie");
    CLoginDefaults copy(filled);
    CLoginDefaults assigned;
    assigned = filled;
    for (const CLoginDefaults* d : {&copy, &assigned}) {
        EXPECT_TRUE(d->m_FillPending);
        EXPECT_TRUE(d->m_ExternalAuth);
        EXPECT_EQ(d->m_LoginName, filled.m_LoginName);
        EXPECT_EQ(d->m_Email, filled.m_Email);
        EXPECT_EQ(d->m_Distributor, filled.m_Distributor);
        EXPECT_EQ(d->m_RegServerName, filled.m_RegServerName);
        EXPECT_EQ(d->m_ExtCookie, filled.m_ExtCookie);
    }
}
