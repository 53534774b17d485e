#include "gui/COpenFileDialog.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

static COpenFileDialog::Function& installedOpenFileFunction()
{
    static COpenFileDialog::Function s_Function;
    return s_Function;
}

QString COpenFileDialog::getOpenFileName(const QString& caption, const QString& startFolder, const QString& filter)
{
    if (const Function& function = installedOpenFileFunction())
        return function(caption, startFolder, filter);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << "No open dialog without a widget application:" << caption;
        return QString();
    }
    return QFileDialog::getOpenFileName(nullptr, caption, startFolder, filter);
}

COpenFileDialog::Function COpenFileDialog::install(Function function)
{
    Function previous = std::move(installedOpenFileFunction());
    installedOpenFileFunction() = std::move(function);
    return previous;
}
