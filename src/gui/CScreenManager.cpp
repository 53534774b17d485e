#include "gui/CScreenManager.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

QString CWidgetFolderPicker::getExistingDirectory(const QString& caption, const QString& startFolder, int options)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << "No folder dialog without a widget application:" << caption;
        return QString();
    }
    return QFileDialog::getExistingDirectory(nullptr, caption, startFolder, QFileDialog::Options(options));
}
