// What the program's save and open dialogs share: a platform file dialog
// behind one replaceable function, which tests answer without a window.
#pragma once

#include <QString>

#include <functional>

namespace CFileDialogChoice {

// caption, file or folder to start with, name filter; the chosen file or an
// empty text.
using Function = std::function<QString(const QString&, const QString&, const QString&)>;

enum Kind { KIND_Save, KIND_Open };

// The function installed for that kind's answer, else Qt's own dialog of
// that kind. Main thread. Without a widget application it answers as a
// cancelled dialog does: a widget dialog there would end the process.
QString ask(Kind kind, const QString& caption, const QString& start, const QString& filter);
// Puts `function` in place of that kind's dialog (an empty one brings the
// dialog back); returns the one before.
Function replace(Kind kind, Function function);

} // namespace CFileDialogChoice
