#include "kernel/CUtil.h"

#include "kernel/CGlobal.h"

namespace {

// Results that have no text are empty but never null.
QString emptyText()
{
    return QString(QLatin1String(""));
}

QString textAfter(const QString& str, int position, int separatorLength)
{
    const int count = str.size() - position - separatorLength;
    return count > 0 ? str.right(count) : emptyText();
}

} // namespace

QString CUtil::left(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.indexOf(sep, 0, cs);
    if (position < 0)
        return str;
    return position > 0 ? str.left(position) : emptyText();
}

QString CUtil::right(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.indexOf(sep, 0, cs);
    if (position < 0)
        return emptyText();
    return textAfter(str, position, sep.size());
}

QString CUtil::lastLeft(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.lastIndexOf(sep, -1, cs);
    if (position <= 0)
        return emptyText();
    return str.left(position);
}

QString CUtil::lastRight(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.lastIndexOf(sep, -1, cs);
    if (position < 0)
        return str;
    return textAfter(str, position, sep.size());
}

QString CUtil::removeTrailing(QString str, QString text, Qt::CaseSensitivity cs)
{
    // Every text "ends" with the empty text, and Qt finds that one before the
    // last character: nothing is to be removed then.
    if (text.isEmpty() || !str.endsWith(text, cs))
        return str;
    return lastLeft(str, text, cs);
}

void CUtil::chopAfter(QString& text, const char* marker)
{
    // An empty marker "occurs" at the start and would cut everything away.
    if (!marker || !*marker)
        return;
    const QLatin1String latin(marker);
    const int position = text.indexOf(latin);
    if (position >= 0)
        text.truncate(position + latin.size());
}

void CUtil::removeDirChar(QString& path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
}
