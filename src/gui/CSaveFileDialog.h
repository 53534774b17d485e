// The platform's save-file dialog behind one replaceable function, so that
// the exports can be driven without a window: tests install a recorder that
// answers with a chosen file name (or an empty text for Cancel).
#pragma once

#include "gui/CFileDialogChoice.h"

class CSaveFileDialog
{
public:
    // caption, proposed file, name filter; the chosen file or an empty text.
    using Function = CFileDialogChoice::Function;

    // Main thread. Without a widget application the default answers as a
    // cancelled dialog does.
    static QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter);
    // An empty function brings back the dialog; returns the one before.
    static Function install(Function function);
};
