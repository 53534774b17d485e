// The real program with its window on the test's display, driven as a person
// drives it: keys and clicks through the X server (xdotool), pictures of the
// whole screen (imagemagick's import), and, to know where things are and
// when they have come, the window's own answers through the probe that the
// program built for the tests carries (tests/support/program/CProgramProbe.cpp):
// the screen manager's current screen, and any item by its object name with
// its place on the screen, whether it is shown, enabled and has the focus.
//
//   CKeldarineWorld world;
//   CDesktopProgram program(world);
//   ASSERT_TRUE(program.start()) << program.error();
//   ASSERT_TRUE(program.click(QStringLiteral("createSpaceButton"))) << program.error();
//   ASSERT_TRUE(program.waitForScreen(QStringLiteral("spaces"))) << program.error();
//   program.shot(QStringLiteral("spaces"));
//
// Every wait polls the probe with a deadline; none sleeps for a fixed time.
// A failed step leaves the reason in error(), with the screen and the end of
// the program's output, and a picture of the screen (failure-<n>.png).
#pragma once

#include "CKeldarineWorld.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class CDesktopProgram
{
public:
    // One item of the window as the probe saw it.
    struct CItem
    {
        bool found = false;
        bool visible = false;
        bool enabled = false;
        bool activeFocus = false;
        QRect rect;          // on the screen
        QJsonObject values;  // the properties asked for, by name
        QPoint centre() const { return rect.center(); }
        bool usable() const { return found && visible && enabled && rect.width() > 0 && rect.height() > 0; }
    };
    using CItemCondition = std::function<bool(const CItem&)>;

    // The world gets the desktop (its display and tray host) on start().
    explicit CDesktopProgram(CKeldarineWorld& world);
    ~CDesktopProgram();
    CDesktopProgram(const CDesktopProgram&) = delete;
    CDesktopProgram& operator=(const CDesktopProgram&) = delete;

    // The tools the fixture needs, as CDesktopActions::missingTools names
    // them; empty when all are there.
    static QString missingTools();

    // The program's windows (those of its X class) by their places on the
    // screen, found in the X server's window tree, shown or not; its tray
    // icon among them (a window in the tray panel at the top right), and
    // whether its tray menu has been made (a popup of its class at the
    // right edge, below the panel, taller than an icon).
    static QList<QRect> windowPlaces();
    static QRect trayIcon();
    static bool trayMenuShown();

    // Starts the program with its window and the probe, and waits until its
    // window is mapped and the probe answers; false with the reason.
    bool start(const QStringList& arguments = QStringList(), bool withTray = true);
    // The normal stop (TERM) and its end; true when the program ended with
    // code 0 (a sanitizer's report at the end would make it other than 0).
    bool stop(int timeoutMs = 60000);
    QProcess* process() const { return m_Process; }
    quintptr window() const { return m_Window; }
    CKeldarineWorld& world() const { return m_World; }
    QString error() const { return m_Error; }

    // ---- What the window shows
    // The screen manager's current screen; empty when the probe is silent.
    QString screen();
    CItem item(const QString& name, const QStringList& properties = QStringList());
    // The shown items whose object names start with the prefix, in the
    // order of the item tree.
    QStringList names(const QString& prefix);

    // ---- Waits, polling the probe until the deadline
    bool waitForScreen(const QString& screen, int timeoutMs = 60000);
    // Until the item is there and the condition holds (by default: shown
    // and enabled); its last state in *seen.
    bool waitForItem(const QString& name, const CItemCondition& condition = CItemCondition(), int timeoutMs = 60000,
                     CItem* seen = nullptr, const QStringList& properties = QStringList());
    // Until a shown item's property has this value (compared as text).
    bool waitForValue(const QString& name, const QString& property, const QString& value, int timeoutMs = 60000);
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

    // ---- Acting as a person
    // Waits until the item is shown and enabled and has stayed in one place
    // for a moment, then clicks its centre.
    bool click(const QString& name, int timeoutMs = 60000);
    // Keys by X names ("Return", "Tab", "ctrl+a") and typed text, sent to
    // the program's window.
    bool key(const QString& keys);
    bool type(const QString& text);
    // Types into the field that has the focus and waits until the field
    // (an item with a "text" property, by object name) holds the text: the
    // program takes the keys from the X server at its own pace.
    bool typeInto(const QString& field, const QString& text);
    // Fails with the reason, the screen, the end of the program's output and
    // a picture of the screen, for a step the test checks itself.
    bool fail(const QString& what);
    // The functions of the main thread's frames in gdb's "thread apply all
    // bt" output, innermost first, joined by " < "; empty without them.
    static QString mainThreadFrames(const QString& stacks);
    // Presses the key until the item has the keyboard focus, at most
    // maxPresses times: how a person finds a button with Tab.
    bool keyUntilFocused(const QString& keys, const QString& name, int maxPresses = 20);
    // Fills a form as a person does: Tab to each field (object name) in
    // turn and type its text.
    bool fillInTabOrder(const QList<QPair<QString, QString>>& fields);
    // A picture of the whole screen from the X server, under
    // <build>/gui-shots/<test program>/<suite.test>/<name>.png; the path,
    // empty when it failed (the reason in error()).
    QString shot(const QString& name);

    // ---- The login dialog, as a person goes through it on a first start
    // The introduction's button clicked and the licence accepted with
    // Return (each when it comes), a registration page left with Tab to
    // "<< Login" and Return, the user name and password typed on the login
    // page and Return, the tutorial's button clicked (when it comes, which
    // is only once the start after the login is complete); waits until the
    // window shows the Spaces. With a prefix, a picture of each
    // page on the way: <prefix>intro, <prefix>eula, <prefix>registration,
    // <prefix>login, <prefix>typed, <prefix>tutorial and <prefix>spaces.
    bool logIn(const QString& user, const QString& password, const QString& shotPrefix = QString());

    // ---- The window's screens
    // The settings' "Add WebDAV Server" dialog opened, filled in and
    // confirmed with Return, with a picture `shotName` before the Return.
    // The program stores the server only once its test passed: the caller
    // waits for its row.
    bool enterDavServer(const QString& name, const QString& url, const QString& user, const QString& password,
                        const QString& shotName);

    // ---- What the program said
    // Its output and its log files.
    QString output() const;
    // How often a start was complete so far: a first start puts the
    // tutorial over the Spaces only then, so a screen counts after a login
    // only once this has grown.
    int completedStarts() const;
    // The QML errors the screen tests refuse ("ReferenceError",
    // "TypeError", "Binding loop", ...) in output(), one line each.
    QStringList qmlErrors() const;

private:
    QJsonObject ask(const QJsonObject& request);

    CKeldarineWorld& m_World;
    QProcess* m_Process = nullptr;
    quintptr m_Window = 0;
    QString m_ProbePath;
    QString m_Error;
    int m_Failures = 0;
    // The threads' stacks taken when the probe first stayed silent, and
    // since when: a main thread held up for a while may have gone on by the
    // time a step fails.
    QString m_SilentStacks;
    QElapsedTimer m_Silent;
};
