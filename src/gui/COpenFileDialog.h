// The platform's open-file dialog behind one replaceable function, as the
// save dialog is (CSaveFileDialog): a file the program reads in, such as a
// server's access file, is chosen here, and tests install a recorder that
// answers with a chosen file (or an empty text for Cancel).
#pragma once

#include <QString>

#include <functional>

class COpenFileDialog
{
public:
    // caption, folder to start in, name filter; the chosen file or an empty text.
    using Function = std::function<QString(const QString&, const QString&, const QString&)>;

    // Main thread. Without a widget application the default answers as a
    // cancelled dialog does: a widget dialog there would end the process.
    static QString getOpenFileName(const QString& caption, const QString& startFolder, const QString& filter);
    // An empty function brings back the dialog; returns the one before.
    static Function install(Function function);
};
