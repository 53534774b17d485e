#include "gui/CSaveFileDialog.h"

namespace {

CSaveFileDialog::Function& installedSaveFileFunction()
{
    static CSaveFileDialog::Function s_Function;
    return s_Function;
}

} // namespace

QString CSaveFileDialog::getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter)
{
    return CFileDialogChoice::ask(CFileDialogChoice::KIND_Save, installedSaveFileFunction(), caption, proposedFile,
                                  filter);
}

CSaveFileDialog::Function CSaveFileDialog::install(Function function)
{
    return CFileDialogChoice::replace(installedSaveFileFunction(), std::move(function));
}
