// The login dialog in the QML window. It lives on the kernel thread with its
// logic, drives the loader of the login pages, creates the pages' controls
// when the logic asks for them, runs the logic's timer and opens web links;
// loginFinished() announces the end of a run.
#pragma once

#include "app/KLLoginDialog.h"

#include <QObject>

class CPanel;
class QTimer;

class CLoginDialog : public QObject, public KLLoginDialog, public CKernel
{
    Q_OBJECT

public:
    // Made once the main QML file has loaded: the pages' loader must exist.
    explicit CLoginDialog(QObject* parent = nullptr);
    ~CLoginDialog() override;

    void setTitle(KLPhrase title) override { Q_UNUSED(title) }
    void showSplashScreen(bool shown) override;
    bool isRunning() override { return m_Running; }
    void quit() override;
    void startTimer(int seconds) override;
    void stopTimer() override;
    // Only web pages (http and https with a host) are handed to the desktop.
    void openURL(const char* url) override;
    void addPanel(KLControlID id) override;

    // Shows the pages, loading them first if need be.
    void run();
    void showActivityIndicator(bool on);
    // A page asked to show before the pages were loaded; shown once they are.
    void setPendingPanel(CPanel* panel) { m_PendingPanel = panel; }
    bool isQmlLoaded() const { return m_QmlLoaded; }
    // The timer's period in ms, 0 before the first startTimer; active or not.
    int timerInterval() const;
    bool isTimerActive() const;

    // A link the desktop may open: http or https with a host; anything else
    // is logged (without its query) and dropped.
    static bool isOpenableUrl(const QUrl& url);
    // The URL without a query item that would hand the account's web
    // session to whichever program opens it.
    static QString withoutCookie(const QString& url);

signals:
    void loginFinished();

public slots:
    void onTimerTick();
    void onLoginPanelsLoaded();
    void openProviderInfoUrl();
    void setAcceptNewsletter(bool accept);

private:
    bool m_Running = false;
    bool m_QmlLoaded = false;
    QTimer* m_Timer = nullptr;
    CPanel* m_PendingPanel = nullptr;
};
