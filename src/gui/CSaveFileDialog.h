// The platform's save-file dialog behind one replaceable function, so that
// the exports can be driven without a window: tests install a recorder that
// answers with a chosen file name (or an empty text for Cancel).
#pragma once

#include <QString>

#include <functional>

class CSaveFileDialog
{
public:
    // caption, proposed file, name filter; the chosen file or an empty text.
    using Function = std::function<QString(const QString&, const QString&, const QString&)>;

    // Main thread. Without a widget application the default answers as a
    // cancelled dialog does: a widget dialog there would end the process.
    static QString getSaveFileName(const QString& caption, const QString& proposedFile, const QString& filter);
    // An empty function brings back the dialog; returns the one before.
    static Function install(Function function);
};
