#include "gui/CScreenLockManager.h"

#include <QCoreApplication>
#include <QThread>

CScreenLockManager::CScreenLockManager(QObject* parent) : QObject(parent) {}

CScreenLockManager* CScreenLockManager::instance()
{
    static CScreenLockManager* s_Instance = [] {
        auto* manager = new CScreenLockManager();
        // Receivers connect from the GUI thread; the object lives there too.
        if (QCoreApplication* app = QCoreApplication::instance())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return s_Instance;
}
