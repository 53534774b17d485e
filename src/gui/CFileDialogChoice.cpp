#include "gui/CFileDialogChoice.h"

#include "kernel/CGlobal.h"

#include <QApplication>
#include <QFileDialog>

namespace {

CFileDialogChoice::Function& installedFileDialog(CFileDialogChoice::Kind kind)
{
    static CFileDialogChoice::Function s_Functions[2];
    return s_Functions[kind == CFileDialogChoice::KIND_Save ? 0 : 1];
}

} // namespace

QString CFileDialogChoice::ask(Kind kind, const QString& caption, const QString& start, const QString& filter)
{
    if (const Function& installed = installedFileDialog(kind))
        return installed(caption, start, filter);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        KL_WARNING << (kind == KIND_Save ? "No save dialog" : "No open dialog")
                   << "without a widget application:" << caption;
        return QString();
    }
    return kind == KIND_Save ? QFileDialog::getSaveFileName(nullptr, caption, start, filter)
                             : QFileDialog::getOpenFileName(nullptr, caption, start, filter);
}

CFileDialogChoice::Function CFileDialogChoice::replace(Kind kind, Function function)
{
    Function previous = std::move(installedFileDialog(kind));
    installedFileDialog(kind) = std::move(function);
    return previous;
}
