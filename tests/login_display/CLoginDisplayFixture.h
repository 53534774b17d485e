// The login pages of the main window with a login dialog on them, run on a
// thread of its own as on KERN (every access to the pages waits for the GUI
// thread) or on the GUI thread, as each test's parameter says.
#pragma once

#include "gui/CLoginDialog.h"

#include "app/CLoginDialogImpl.h"
#include "gui/CAlert.h"
#include "gui/CBrowser.h"
#include "gui/CButton.h"
#include "gui/CMessage.h"
#include "gui/CPanel.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenManager.h"
#include "gui/CSelector.h"
#include "gui/CTextField.h"
#include "kernel/CKernelPhrase.h"
#include "kernel/CSettings.h"
#include "transfer/CNetworkSettings.h"

#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CScreenshot.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"

#include <QNetworkProxy>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <functional>

namespace {

std::atomic<int> g_LoginBindingFirst{0};
std::atomic<int> g_LoginBindingSecond{0};
std::atomic<int> g_LoginBindingAskedAgainFirst{-1};

inline void loginBindingFirst(KLControlImpl*, CLoginDialogImpl*)
{
    ++g_LoginBindingFirst;
}

inline void loginBindingSecond(KLControlImpl*, CLoginDialogImpl*)
{
    ++g_LoginBindingSecond;
}

inline QNetworkProxy loginBindingProxy()
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.invalid"), 3128);
}

// Whether the proxy prompt was already allowed again when the click arrived.
inline void loginBindingClickSeesPrompt(KLControlImpl*, CLoginDialogImpl*)
{
    g_LoginBindingAskedAgainFirst = CNetworkSettings::instance()->wasAuthCancelled(loginBindingProxy()) ? 0 : 1;
}

// Qt's key clicks into a whole text take widgets only.
inline void loginBindingType(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

class LoginBindingTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        g_LoginBindingFirst = 0;
        g_LoginBindingSecond = 0;
        g_LoginBindingAskedAgainFirst = -1;
        m_Presenter = CRecordingPresenter::install();
        // The main window imports the screen manager's module for its
        // enumerations; the program registers it with the engine set-up.
        qmlRegisterUncreatableType<CScreenManager>("com.keldarine.screenmanager", 1, 0, "ScreenManager",
                                                   QStringLiteral("Error! Can't create type ScreenManager!"));
        registerWebView();
        m_Engine.load(QUrl(QStringLiteral("qrc:/qml/keldarine_qml/main.qml")));
        ASSERT_EQ(m_Engine.rootObjects().size(), 1);
        CQmlManager::instance()->setQmlApplicationEngine(&m_Engine);
        // The screen manager leads the pages by the current screen's name.
        m_ScreenConnection = QObject::connect(CQmlManager::instance(), &CQmlManager::signalShowScreen,
                                              [this](const QString& screen) {
                                                  m_Screens.append(screen);
                                                  if (QObject* panels = item("login_panels"))
                                                      panels->setProperty("currentScreen", screen);
                                              });
        prepareWorld();
        if (HasFatalFailure())
            return;
        if (GetParam()) {
            m_Thread.setObjectName(QStringLiteral("KERN"));
            m_Thread.start();
        }
        makeDialog();
    }

    void TearDown() override
    {
        if (m_Dialog)
            onDialogThread([this] { delete m_Dialog; });
        m_Thread.quit();
        m_Thread.wait();
        QObject::disconnect(m_ScreenConnection);
        CQmlManager::instance()->setQmlApplicationEngine(nullptr);
        // An alert left on screen would hold back every later one.
        for (int i = 0; i < 16 && !m_Presenter->alerts().isEmpty() && m_Presenter->alerts().last().shown; ++i)
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        CNativeDialogPresenterService::install(nullptr);
        // What the dialog set off reaches its receivers while the database
        // is there.
        QCoreApplication::sendPostedEvents();
        m_Database.reset();
    }

    // The main window shown and active, for keys a person types at it;
    // null when it is not there or does not become active.
    QWindow* activeWindow()
    {
        auto* window = qobject_cast<QWindow*>(m_Engine.rootObjects().first());
        if (!window)
            return nullptr;
        window->show();
        window->requestActivate();
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    }

    // The web login's page places the embedded web view, a type the
    // program registers with Qt WebEngine. These tests run without it: the
    // view's place is taken by a stand-in whose fields and loads the test
    // sets, which keeps the dialog's reading of service pages testable
    // without a browser. Tests with the real view register it instead.
    virtual void registerWebView()
    {
        qmlRegisterType(QUrl(QStringLiteral("qrc:/login_display/StandInWebView.qml")), "com.keldarine.nativewebview",
                        1, 0, "NativeWebView");
    }

    // The settings (an installation that asks for the licence first, so
    // that no start goes to a server) and a database, before the dialog is
    // made: it reads the stored accounts when it is made.
    virtual void prepareWorld()
    {
        ASSERT_TRUE(m_World.writeProgramFile(QStringLiteral("INSTALLTYPE"), "DEB"));
        loadWorld();
    }
    void loadWorld()
    {
        m_Settings = m_World.load();
        ASSERT_NE(m_Settings, nullptr);
        m_Database = std::make_unique<CTestDatabase>();
        ASSERT_TRUE(m_Database->createSchemaFromCopy());
    }

    // A dialog that has not run yet may be made again, to read what the
    // test stored.
    void makeDialog()
    {
        if (m_Dialog)
            onDialogThread([this] { delete m_Dialog; });
        m_Dialog = new CLoginDialog;
        if (GetParam())
            m_Dialog->moveToThread(&m_Thread);
    }

    // Runs work where the dialog lives while this thread serves the pages.
    void onDialogThread(const std::function<void()>& work)
    {
        if (!GetParam()) {
            work();
            return;
        }
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            m_Dialog,
            [&] {
                work();
                done = true;
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    }

    QObject* item(const char* name) { return CQmlManager::instance()->getQmlView(QString::fromLatin1(name)); }
    QVariant property(const char* name, const char* property)
    {
        QObject* object = item(name);
        return object ? object->property(property) : QVariant();
    }

    // Runs the dialog and waits for its count-th start.
    void runAndWait(int starts)
    {
        onDialogThread([this] { m_Dialog->run(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Dialog->logic()->startCount() >= starts; }, 20000));
        onDialogThread([] {});
    }

    // Items read as visible only on the page in front.
    void showLoginPage()
    {
        auto* panel = control<CPanel>(KL_LOGIN_PANEL);
        ASSERT_NE(panel, nullptr);
        onDialogThread([panel] { panel->show(false); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return property("kl_login_panel", "shown").toBool(); }, 10000));
    }

    template <class T>
    T* control(KLControlID id)
    {
        return dynamic_cast<T*>(m_Dialog->logic()->control(id));
    }

    // The test's receiver in place of the logic's, which the control would
    // let go without deleting.
    void listen(KLControl* control, KLLoginControImpl::Callback first = loginBindingFirst,
                KLLoginControImpl::Callback second = loginBindingSecond)
    {
        onDialogThread([&] {
            delete control->impl();
            control->setImpl(new KLLoginControImpl(control, m_Dialog->logic(), first, second));
        });
    }

    CTestSettings m_World;
    CSettings* m_Settings = nullptr;
    std::unique_ptr<CTestDatabase> m_Database;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    QQmlApplicationEngine m_Engine;
    QMetaObject::Connection m_ScreenConnection;
    QStringList m_Screens;
    QThread m_Thread;
    CLoginDialog* m_Dialog = nullptr;
};

} // namespace
