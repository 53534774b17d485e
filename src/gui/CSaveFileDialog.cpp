#include "gui/CSaveFileDialog.h"

QString CSaveFileDialog::getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter)
{
    return CFileDialogChoice::ask(CFileDialogChoice::KIND_Save, caption, proposedFile, filter);
}

CSaveFileDialog::Function CSaveFileDialog::install(Function function)
{
    return CFileDialogChoice::replace(CFileDialogChoice::KIND_Save, std::move(function));
}
