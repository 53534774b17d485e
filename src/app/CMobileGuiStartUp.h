// The start-up object the process creates: drives the boot, the start before
// and after login, tells the screen manager when the application has booted
// and started, shows an alert when the start fails and stops the local HTTP
// server when the application quits. Serves the QML window and web-GUI mode;
// in web-GUI mode there is no login dialog and no data models, and the
// browser is opened on the local web GUI instead.
#pragma once

#include "app/CStartUp.h"

class CMobileGuiStartUp : public CStartUp
{
    Q_OBJECT

public:
    CMobileGuiStartUp(bool autostart, bool webGuiClient);
    ~CMobileGuiStartUp() override;

    void showErrorMessage(const QString& title, const QString& text) override;
    bool bootApplication() override;
    bool startApplication() override;
    void stopApplication() override;

    void boot();
    void preLoginStart();
    bool postLoginStart();
    bool initApplication();
    bool checkConsistency();
    void showAlertMessage();

    bool isWebGuiClient() const { return m_WebGuiClient; }
    bool isAutostart() const { return m_Autostart; }

signals:
    void booted();
    void started();
    void stopped();
    // The text of an alert that the screen manager shows (web-GUI mode: a
    // message box; QML window: the alert manager).
    void alertRequested(const QString& title, const QString& text);

public slots:
    void startUp();
    void shutDown();
    void onIntroFinished();
    void onLoginFinished();
    void onRegistrationStatusChanged();
    void onAboutToQuit() override;

protected slots:
    void onErrorShown();

private:
    bool m_IntroFinished = false;
    // The start before login asked whether a login is required.
    bool m_LoginDecided = false;
    bool m_Autostart;
    bool m_WebGuiClient;
};
