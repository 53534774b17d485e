#include "gui/CSaveFileDialog.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

static CSaveFileDialog::Function& installedSaveFileFunction()
{
    static CSaveFileDialog::Function s_Function;
    return s_Function;
}

QString CSaveFileDialog::getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter)
{
    if (const Function& function = installedSaveFileFunction())
        return function(caption, proposedFile, filter);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << "No save dialog without a widget application:" << caption;
        return QString();
    }
    return QFileDialog::getSaveFileName(nullptr, caption, proposedFile, filter);
}

CSaveFileDialog::Function CSaveFileDialog::install(Function function)
{
    Function previous = std::move(installedSaveFileFunction());
    installedSaveFileFunction() = std::move(function);
    return previous;
}
