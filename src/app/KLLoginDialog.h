// The seam between the login dialog's logic and its front end: the names of
// every page and control, the abstract controls the logic drives, the
// receivers through which a control reports what the user did, and the
// abstract dialog a front end derives from. Nothing here knows QML or the
// network, so another front end could drive the same logic.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CPhrase.h"

class CLoginDialogImpl;

// A page (panel) or a control on it; a panel's controls follow its own value
// up to the next panel.
enum KLControlID : int {
    KL_LOADING_SCREEN = 0,
    KL_EULA_PANEL = 1,
    KL_EULA_DECLINE = 2,
    KL_EULA_ACCEPT = 3,
    KL_PROV_PANEL = 4,
    KL_PROV_MESSAGE = 5,
    KL_PROV_PROVIDER_CODE = 6,
    KL_PROV_ALERT = 7,
    KL_PROV_CONT_LOGIN = 8,
    KL_PROV_CONT_REGISTER = 9,
    KL_PIN_PANEL = 10,
    KL_PIN_MESSAGE = 11,
    KL_PIN_VALUE = 12,
    KL_PIN_CONT_LOGIN = 13,
    KL_PIN_ALERT = 14,
    KL_LOGIN_PANEL = 15,
    KL_LOGIN_MESSAGE = 16,
    KL_LOGIN_USER_NAME = 17,
    KL_LOGIN_USER_LIST = 18,
    KL_LOGIN_PICK_USER = 19,
    KL_LOGIN_PASSWORD = 20,
    KL_LOGIN_SET_NEW_PWD = 21,
    KL_LOGIN_LOGIN = 22,
    KL_LOGIN_ALERT = 23,
    KL_LOGIN_SWITCH = 24,
    KL_LOGIN_RETRY = 25,
    KL_LOGIN_BACK = 26,
    KL_LOGIN_REGISTER = 27,
    KL_WEB_LOGIN_PANEL = 28,
    KL_WEB_LOGIN_MESSAGE = 29,
    KL_WEB_LOGIN_BROWSER = 30,
    KL_WEB_LOGIN_ALERT = 31,
    KL_WEB_LOGIN_SWITCH = 32,
    KL_WEB_LOGIN_RETRY = 33,
    KL_WEB_LOGIN_BACK = 34,
    KL_WEB_LOGIN_REGISTER = 35,
    KL_WEB_LOGIN_RECOVERY = 36,
    KL_REG_PANEL = 37,
    KL_REG_MESSAGE = 38,
    KL_REG_USER_NAME = 39,
    KL_REG_EMAIL = 40,
    KL_REG_PASSWORD = 41,
    KL_REG_CONFIRM_PASSWORD = 42,
    KL_REG_REGISTER = 43,
    KL_REG_ALERT = 44,
    KL_REG_SWITCH = 45,
    KL_REG_RETRY = 46,
    KL_REG_LOGIN = 47,
    KL_WEB_REG_PANEL = 48,
    KL_WEB_REG_MESSAGE = 49,
    KL_WEB_REG_ALERT = 50,
    KL_WEB_REG_SWITCH = 51,
    KL_WEB_REG_RETRY = 52,
    KL_ACT_PANEL = 53,
    KL_ACT_MESSAGE = 54,
    KL_ACT_INFO = 55,
    KL_ACT_CHECK = 56,
    KL_ACT_ALERT = 57,
    KL_ACT_LOGIN = 58,
    KL_ACT_RESEND_ACT_EMAIL = 59,
    KL_SET_PWD_PANEL = 60,
    KL_SET_PWD_MESSAGE = 61,
    KL_SET_PWD_USER_NAME = 62,
    KL_SET_PWD_USER_LIST = 63,
    KL_SET_PWD_PICK_USER = 64,
    KL_SET_PWD_TEMP_PWD = 65,
    KL_SET_PWD_NEW_PASSWORD = 66,
    KL_SET_PWD_REPEAT_PASSWORD = 67,
    KL_SET_PWD_RESEND_TEMP = 68,
    KL_SET_PWD_SET_AND_LOGIN = 69,
    KL_SET_PWD_ALERT = 70,
    KL_SET_PWD_SWITCH = 71,
    KL_SET_PWD_LOGIN = 72,
    KL_SET_PWD_REGISTER = 73,
    KL_WEB_SET_PWD_PANEL = 74,
    KL_WEB_SET_PWD_MESSAGE = 75,
    KL_WEB_SET_PWD_ALERT = 76,
    KL_WEB_SET_PWD_SWITCH = 77,
    KL_WEB_SET_PWD_REGISTER = 78,
    KL_PROF_PANEL = 79,
    KL_PROF_MESSAGE = 80,
    KL_PROF_NAME = 81,
    KL_PROF_EMAIL = 82,
    KL_PROF_TELEPHONE = 83,
    KL_PROF_MOBILE = 84,
    KL_PROF_ALERT = 85,
    KL_PROF_CONTINUE = 86,
    KL_RECOVERY_PANEL = 87,
    KL_RECOVERY_CODE = 88,
    KL_RECOVERY_SUBMIT = 89,
    KL_RECOVERY_BACK = 90,
    KL_RECOVERY_ALERT = 91,
    KL_RECOVERY_MESSAGE = 92,
    KL_CONTROL_ID_COUNT = 93
};

class KLControlImpl;

// The base of every control: it owns the receiver of its events.
class KLControl
{
public:
    KLControl() = default;
    virtual ~KLControl();
    KLControl(const KLControl&) = delete;
    KLControl& operator=(const KLControl&) = delete;

    // Takes ownership; a receiver stored before is let go, not deleted (its
    // owner may still hold it).
    void setImpl(KLControlImpl* impl) { m_Impl = impl; }
    KLControlImpl* impl() const { return m_Impl; }

protected:
    KLControlImpl* m_Impl = nullptr;
};

class KLPanel : public KLControl
{
public:
    virtual void show(bool animated) = 0;
    virtual void hide(bool animated) = 0;
};

class KLButton : public KLControl
{
public:
    virtual void setVisible(bool visible) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setFocus() = 0;
    virtual void setDefault(bool isDefault) = 0;
    virtual void setText(const char* text) = 0;
    virtual void setPhrase(KLPhrase phrase) = 0;

    // What the front end calls when the user pressed the button.
    void buttonPressed();
};

class KLTextField : public KLControl
{
public:
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void selectAllAndSetFocus() = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual bool isReadOnly() = 0;
    virtual void setText(const char* text) = 0;
    // Valid until the next text() of the same field.
    virtual const char* text() = 0;
    // A hint beside the field; the empty phrase removes it.
    virtual void highlight(KLPhrase phrase) = 0;

    // Every change of the text.
    void textChanged();
    // Editing is finished (focus left, Enter).
    void textComplete();
};

// An ordered list of items, each a display text and a value.
class KLSelector : public KLControl
{
public:
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setFocus() = 0;
    // Removes the items; the stored index stays.
    virtual void clear() = 0;
    virtual void addTextItem(const char* text, const char* value) = 0;
    virtual void addPhraseItem(KLPhrase text, const char* value) = 0;
    // Any index is stored; one outside the list shows an empty text.
    virtual void selectItem(int index) = 0;
    virtual int selectedItem() = 0;
    virtual int itemCount() = 0;
    // The value at index, "" outside the list; valid until the next call.
    virtual const char* textItem(int index) = 0;

    void itemSelected();
};

class KLMessage : public KLControl
{
public:
    virtual void setText(KLPhrase phrase) = 0;
};

class KLAlert : public KLControl
{
public:
    // Only records whether the page's alert is active.
    virtual void setVisible(bool visible) = 0;
    virtual void setText(bool error, KLPhrase phrase) = 0;
};

class KLBrowser : public KLControl
{
public:
    virtual void setEnabled(bool enabled) = 0;
    virtual const char* url() = 0;
    virtual void setURL(const char* url) = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    virtual const char* getField(const char* name) = 0;
    // Loads the other browser's current page.
    virtual void copyPage(KLBrowser* other) = 0;
    // The address of the page whose fields getField() reads; where the
    // front end cannot tell, the one it shows.
    virtual const char* fieldsUrl() { return url(); }

    void pageLoading();
    void pageLoaded();
};

// Receives a control's events; by itself it ignores them all.
class KLControlImpl
{
public:
    virtual ~KLControlImpl() = default;
    virtual void textChanged() {}
    virtual void textComplete() {}
    virtual void buttonPressed() {}
    virtual void itemSelected() {}
    virtual void pageLoading() {}
    virtual void pageLoaded() {}
};

// The receiver the logic installs: text changes, presses, choices and the
// start of a page load run the first callback, finished editing and a loaded
// page the second; a null callback ignores its events.
class KLLoginControImpl : public KLControlImpl, public CKernel
{
public:
    using Callback = void (*)(KLControlImpl* impl, CLoginDialogImpl* dialog);

    KLLoginControImpl(KLControl* control, CLoginDialogImpl* dialog, Callback first, Callback second = nullptr)
        : m_Control(control), m_Dialog(dialog), m_First(first), m_Second(second)
    {
    }

    KLControl* control() const { return m_Control; }
    CLoginDialogImpl* dialog() const { return m_Dialog; }

    void textChanged() override { call(m_First); }
    void textComplete() override { call(m_Second); }
    void buttonPressed() override;
    void itemSelected() override { call(m_First); }
    void pageLoading() override { call(m_First); }
    void pageLoaded() override { call(m_Second); }

private:
    void call(Callback callback)
    {
        if (callback)
            callback(this, m_Dialog);
    }

    KLControl* m_Control;
    CLoginDialogImpl* m_Dialog;
    Callback m_First;
    Callback m_Second;
};

// The dialog as the logic sees it. A front end implements the virtual
// operations and calls the others, which hand over to the logic.
class KLLoginDialog
{
public:
    KLLoginDialog();
    virtual ~KLLoginDialog();
    KLLoginDialog(const KLLoginDialog&) = delete;
    KLLoginDialog& operator=(const KLLoginDialog&) = delete;

    virtual void setTitle(KLPhrase title) = 0;
    virtual void showSplashScreen(bool shown) = 0;
    // From the start of the dialog until quit().
    virtual bool isRunning() = 0;
    // Hides the dialog and tells the application the login has finished.
    virtual void quit() = 0;
    // tick() every `seconds` seconds until stopTimer().
    virtual void startTimer(int seconds) = 0;
    virtual void stopTimer() = 0;
    // In the user's browser.
    virtual void openURL(const char* url) = 0;
    // Creates the panel and its controls and hands each, the panel last, to
    // addControl().
    virtual void addPanel(KLControlID id) = 0;

    bool hasPanel(KLControlID id);
    // The logic owns the control from here on.
    void addControl(KLControlID id, KLControl* control);
    void init();
    void start();
    void refresh();
    void tick();
    bool hasProfilePanel();
    // The current page goes, animated.
    void hidePanel();

    CLoginDialogImpl* logic() const { return m_Impl; }

private:
    CLoginDialogImpl* m_Impl;
};
