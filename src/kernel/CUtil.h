// Small text operations for parsing the program's own formats: cutting at a
// separator, removing known endings and trailing slashes, decoding Base64.
#pragma once

#include <QByteArray>
#include <QString>

class CUtil
{
public:
    CUtil() = default;

    // The text before the first occurrence of sep; all of str without one.
    static QString left(QString str, QString sep, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // The text after the first occurrence of sep; empty without one.
    static QString right(QString str, QString sep, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // The text before the last occurrence of sep; empty without one.
    static QString lastLeft(QString str, QString sep, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // The text after the last occurrence of sep; all of str without one.
    static QString lastRight(QString str, QString sep, Qt::CaseSensitivity cs = Qt::CaseSensitive);

    // str without its ending text, when it has that ending.
    static QString removeTrailing(QString str, QString text, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // Cuts text right after the first occurrence of marker (kept).
    static void chopAfter(QString& text, const char* marker);
    // Removes every trailing '/', but leaves a lone "/".
    static void removeDirChar(QString& path);

    // Decodes Base64 of either alphabet ('+' '/' or '-' '_'), with or without
    // '=' padding; white space is skipped. Text that is no Base64, and text
    // that decodes to nothing, give a null array and a critical log line; an
    // empty text gives a null array silently.
    static QByteArray fromBase64(const QString& text);
};
