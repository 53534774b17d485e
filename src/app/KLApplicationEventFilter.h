// The application-wide event filters. The plain one is installed on the
// application object and removed again; the GUI one, which the screen manager
// makes once the list of Spaces shows, keeps the program running when the
// user closes the window (it hides or minimises it instead) and tells the
// registration client and the application state when the program goes to
// the background or comes back.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class KLApplicationEventFilter : public QObject
{
    Q_OBJECT

public:
    explicit KLApplicationEventFilter(QObject* parent = nullptr);
    ~KLApplicationEventFilter() override;

    // On the application object; without one the assertion "qApp".
    void install();
    void uninstall();
    bool isInstalled() const { return m_Installed; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_Installed = false;
};

class KLGuiApplicationEventFilter : public KLApplicationEventFilter
{
    Q_OBJECT

public:
    explicit KLGuiApplicationEventFilter(QObject* parent = nullptr);

    // The window whose close requests are handled.
    void setWindow(QWindow* window) { m_Window = window; }
    QWindow* window() const { return m_Window; }
    // Whether closing minimises the window instead of hiding it.
    void setMinimizeWindowOnClose(bool minimize) { m_MinimizeOnClose = minimize; }
    bool minimizeWindowOnClose() const { return m_MinimizeOnClose; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_Window;
    bool m_MinimizeOnClose = false;
};
