#include "gui/COpenFileDialog.h"

QString COpenFileDialog::getOpenFileName(const QString& caption, const QString& startFolder, const QString& filter)
{
    return CFileDialogChoice::ask(CFileDialogChoice::KIND_Open, caption, startFolder, filter);
}

COpenFileDialog::Function COpenFileDialog::install(Function function)
{
    return CFileDialogChoice::replace(CFileDialogChoice::KIND_Open, std::move(function));
}
