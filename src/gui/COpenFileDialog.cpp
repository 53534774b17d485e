#include "gui/COpenFileDialog.h"

namespace {

COpenFileDialog::Function& installedOpenFileFunction()
{
    static COpenFileDialog::Function s_Function;
    return s_Function;
}

} // namespace

QString COpenFileDialog::getOpenFileName(const QString& caption, const QString& startFolder, const QString& filter)
{
    return CFileDialogChoice::ask(CFileDialogChoice::KIND_Open, installedOpenFileFunction(), caption, startFolder,
                                  filter);
}

COpenFileDialog::Function COpenFileDialog::install(Function function)
{
    return CFileDialogChoice::replace(installedOpenFileFunction(), std::move(function));
}
