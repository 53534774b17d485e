// The platform's open-file dialog behind one replaceable function, as the
// save dialog is (CSaveFileDialog): a file the program reads in, such as a
// server's access file, is chosen here, and tests install a recorder that
// answers with a chosen file (or an empty text for Cancel).
#pragma once

#include "gui/CFileDialogChoice.h"

class COpenFileDialog
{
public:
    // caption, folder to start in, name filter; the chosen file or an empty text.
    using Function = CFileDialogChoice::Function;

    // Main thread. Without a widget application the default answers as a
    // cancelled dialog does.
    static QString getOpenFileName(const QString& caption, const QString& startFolder, const QString& filter);
    // An empty function brings back the dialog; returns the one before.
    static Function install(Function function);
};
