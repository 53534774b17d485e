// Whether the application is active or in the background. The GUI
// application event filter sets it from the toolkit's application-state
// changes; the screen lock follows it and QML reads it as
// "_mobileApplicationState".
//
// A process-wide object: created on the first instance() (any thread), and
// released by the entry before the application object with release();
// instance() is null from then on.
#pragma once

#include <QObject>
#include <QScopedPointer>

class CMobileApplicationStatePrivate;

class CMobileApplicationState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppState appState READ appState NOTIFY appStateChanged)
    Q_PROPERTY(bool shouldHideWindowContents READ shouldHideWindowContents NOTIFY shouldHideWindowContentsChanged)

public:
    enum AppState
    {
        NotRunning = 0,
        Inactive = 1,
        Active = 2,
        Background = 3,
        Suspended = 4
    };
    Q_ENUM(AppState)

    ~CMobileApplicationState() override;

    static CMobileApplicationState* instance();
    static bool exists();
    static bool isDestroyed();
    // Deletes the object now (at the latest it goes at process exit).
    static void release();

    AppState appState() const;
    bool shouldHideWindowContents() const;
    // Stores the state and tells the listeners, when it differs.
    void setAppState(AppState state);
    // The state a change of the toolkit's application state gives.
    static AppState appStateOf(Qt::ApplicationState state);

signals:
    void appStateChanged(CMobileApplicationState::AppState state);
    void shouldHideWindowContentsChanged(bool hide);
    // Declared for the screens; nothing sends it on this platform.
    void didReceiveMemoryWarning();

protected:
    CMobileApplicationState();

private:
    friend class CMobileApplicationStatePrivate;
    QScopedPointer<CMobileApplicationStatePrivate> m_d;
};

class CMobileApplicationStateSingleton : public CMobileApplicationState
{
public:
    ~CMobileApplicationStateSingleton() override;
};
