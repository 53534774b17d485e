#include "gui/CScreenManager.h"

#include "gui/CSystemTray.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QApplication>
#include <QFileDialog>

CScreenManager::CScreenManager(QObject* parent) : QObject(parent) {}

CScreenManager::~CScreenManager() = default;

void CScreenManager::setGUIState(GUIState state)
{
    m_GUIState = state;
    emit guiStateChanged();
}

bool CScreenManager::createSystemTray()
{
    if (!CSystemTray::isSystemTrayAvailable())
        return true;
    m_SystemTray.reset();
    m_SystemTray = std::make_unique<CSystemTray>();
    CSystemTray* tray = m_SystemTray.get();
    bool connect_result = connect(this, &CScreenManager::quitApplication, tray, &CSystemTray::hide);
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        connect_result = connect(board, &CSwitchBoard::unreadInvitationsCountChanged, tray,
                                 &CSystemTray::onUnreadInvitationsCountChanged) &&
                         connect_result;
        connect_result = connect(board, &CSwitchBoard::newActivitiesCountChanged, tray,
                                 &CSystemTray::onNewActivitiesCountChanged) &&
                         connect_result;
        connect_result = connect(board, &CSwitchBoard::showSystemTrayMessage, tray,
                                 [tray](const QString& title, const QString& msg) { tray->showMessage(title, msg); }) &&
                         connect_result;
    }
    connect_result = connect(tray, &CSystemTray::messageClicked, this, &CScreenManager::showActivities) && connect_result;
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    return true;
}

void CScreenManager::showSystemTray()
{
    if (m_SystemTray)
        m_SystemTray->show();
}

void CScreenManager::releaseSystemTray()
{
    m_SystemTray.reset();
}

CScreenManager* CScreenManager::instance()
{
    static CScreenManager* s_Instance = [] {
        auto* manager = new CScreenManager(nullptr);
        if (QCoreApplication* app = QCoreApplication::instance())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return s_Instance;
}

QString CWidgetFolderPicker::getExistingDirectory(const QString& caption, const QString& startFolder, int options)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << "No folder dialog without a widget application:" << caption;
        return QString();
    }
    return QFileDialog::getExistingDirectory(nullptr, caption, startFolder, QFileDialog::Options(options));
}
