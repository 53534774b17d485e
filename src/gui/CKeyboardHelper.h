// The keyboard and clipboard services the QML window reaches: for now the
// application's clipboard, which the file actions write public links into.
#pragma once

#include <QObject>
#include <QString>

class CKeyboardHelper : public QObject
{
    Q_OBJECT

public:
    static CKeyboardHelper* instance();

    // Puts the text on the system clipboard (main thread only). Without a
    // clipboard (no graphical application) it reports an assertion and
    // drops the text. The text is never logged: a public link carries the
    // key of its encrypted copy.
    Q_INVOKABLE void copyTextToClipboard(const QString& text);

private:
    explicit CKeyboardHelper(QObject* parent = nullptr);
};
