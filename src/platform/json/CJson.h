// The program's JSON form: a reader that turns JSON text into QVariant values
// and a writer that produces the one-line, key-sorted text every reply, event
// and stored document of the program uses.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// JSON text that CJson::serialize wrote before: wherever it stands in a
// value, the writer takes it over byte for byte, so a reply kept between
// requests is sent without being built and written again.
struct CJsonText
{
    QByteArray m_Text;
};
Q_DECLARE_METATYPE(CJsonText)

class CJson
{
public:
    // Deepest nesting of arrays and objects the reader accepts; deeper input
    // is rejected instead of exhausting the stack.
    static constexpr int c_MaxDepth = 512;

    // Reads the first JSON value of `text` (UTF-8) into a QVariant: objects
    // become QVariantMap, arrays QVariantList, strings QString, integers
    // qlonglong (qulonglong above its range, double beyond that), other
    // numbers double, true/false bool and null an invalid QVariant.
    // White space around the value and anything after it are ignored, so a
    // server reply with a trailer still reads. On malformed input `*ok` is
    // false and the result is an invalid QVariant.
    static QVariant parse(const QByteArray& text, bool* ok = nullptr);
    static QVariant parse(const QString& text, bool* ok = nullptr);
    // The same, but a string that holds a surrogate without its partner (a
    // "\ud800" escape, or the stand-in of a byte that was no UTF-8) keeps
    // it as it came, so that a caller can refuse such text in words rather
    // than take the replacement character for what was sent.
    // `*loneSurrogates` tells whether any string (or key) held one.
    static QVariant parseKeepingLoneSurrogates(const QString& text, bool* ok, bool* loneSurrogates);
    // Whether the text holds a surrogate without its partner: no Unicode
    // text, and no UTF-8 can be written for it.
    static bool hasLoneSurrogate(const QString& text);
    // The value with each lone surrogate of its strings and keys replaced
    // by the replacement character, as parse() gives it.
    static QVariant withoutLoneSurrogates(const QVariant& value);

    // Writes `value` as UTF-8 JSON text on one line: objects as
    // "{ " members joined by ", " " }" with `"key" : value` in ascending key
    // order, arrays as "[ " values joined by ", " " ]", doubles in "%.20g"
    // form (".0" added to whole numbers), date-times as ISO 8601 with
    // milliseconds, an invalid QVariant as null, a CJsonText as its text
    // unchanged and other values as their text. A non-finite double
    // anywhere makes the whole result empty and `*ok` false.
    static QByteArray serialize(const QVariant& value, bool* ok = nullptr);

private:
    CJson() = delete;
};
