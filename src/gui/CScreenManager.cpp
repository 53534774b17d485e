#include "gui/CScreenManager.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

CScreenManager::CScreenManager(QObject* parent) : QObject(parent) {}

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
