// Whether a path text is one that CPath would write back exactly as it is,
// so that a hot path (a scan asks this of every entry) can use the text
// without parsing it into a CPath first.
#pragma once

#include <QChar>
#include <QString>

// The components of `text` from index `from` on ("a/b/c", separated by
// '/'): none empty, "." or "..", none beginning with a byte-order mark, and
// a first one that does not read as a drive ("C:"). `lastSeparator`, when
// given, gets the index of the last '/' at or after `from`, or -1.
inline bool isPlainPathText(const QString& text, int from, int* lastSeparator = nullptr)
{
    int last = -1;
    int begin = from;
    const int end = text.size();
    for (int i = from; i <= end; ++i) {
        if (i < end && text.at(i) != QLatin1Char('/'))
            continue;
        const int length = i - begin;
        if (length == 0 || text.at(begin) == QChar(0xFEFF))
            return false;
        const bool dots =
            text.at(begin) == QLatin1Char('.') && (length == 1 || (length == 2 && text.at(begin + 1) == QLatin1Char('.')));
        if (dots)
            return false;
        if (begin == from && length == 2 && text.at(begin + 1) == QLatin1Char(':'))
            return false;
        if (i < end)
            last = i;
        begin = i + 1;
    }
    if (lastSeparator)
        *lastSeparator = last;
    return true;
}
