#include "gui/CFileDialogChoice.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

QString CFileDialogChoice::ask(Kind kind, const Function& installed, const QString& caption, const QString& start,
                               const QString& filter)
{
    if (installed)
        return installed(caption, start, filter);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << (kind == KIND_Save ? "No save dialog" : "No open dialog")
                   << "without a widget application:" << caption;
        return QString();
    }
    return kind == KIND_Save ? QFileDialog::getSaveFileName(nullptr, caption, start, filter)
                             : QFileDialog::getOpenFileName(nullptr, caption, start, filter);
}

CFileDialogChoice::Function CFileDialogChoice::replace(Function& installed, Function function)
{
    Function previous = std::move(installed);
    installed = std::move(function);
    return previous;
}
