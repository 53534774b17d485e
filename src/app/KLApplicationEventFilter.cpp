#include "app/KLApplicationEventFilter.h"

#include "RegServerCom/CRegServer.h"
#include "app/CMobileApplicationState.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qevent.h>

KLApplicationEventFilter::KLApplicationEventFilter(QObject* parent) : QObject(parent) {}

KLApplicationEventFilter::~KLApplicationEventFilter()
{
    if (m_Installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void KLApplicationEventFilter::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return;
    }
    app->installEventFilter(this);
    m_Installed = true;
}

void KLApplicationEventFilter::uninstall()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return;
    }
    app->removeEventFilter(this);
    m_Installed = false;
}

bool KLApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

KLGuiApplicationEventFilter::KLGuiApplicationEventFilter(QObject* parent) : KLApplicationEventFilter(parent) {}

bool KLGuiApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && m_Window && watched == m_Window.data()) {
        // The tray keeps the program; closing the window only puts it away.
        if (m_MinimizeOnClose) {
            m_Window->setWindowState(Qt::WindowMinimized);
        } else {
            m_Window->hide();
            event->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::ApplicationStateChange) {
        const Qt::ApplicationState state = static_cast<QApplicationStateChangeEvent*>(event)->applicationState();
        const bool background = state != Qt::ApplicationActive;
        if (CRegServer::exists() && !CRegServer::isDestroyed())
            CRegServer::instance()->setInBackground(background);
        if (CMobileApplicationState* appState = CMobileApplicationState::instance())
            appState->setAppState(CMobileApplicationState::appStateOf(state));
    }
    return KLApplicationEventFilter::eventFilter(watched, event);
}
