#include "misc/CServerVersionNumber.h"

#include "kernel/CGlobal.h"

#include <QStringList>

QString serverVersionNumberToString(const CServerVersionNumber& version, int fieldWidth, const QChar& fill)
{
    return QStringLiteral("%1.%2.%3")
        .arg(std::get<0>(version), fieldWidth, 10, fill)
        .arg(std::get<1>(version), fieldWidth, 10, fill)
        .arg(std::get<2>(version), fieldWidth, 10, fill);
}

bool splitVersionNumber(const QString& text, int& major, int& minor, int& patch)
{
    major = minor = patch = 0;
    if (text.isEmpty())
        return false;

    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    int* const fields[] = {&major, &minor, &patch};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        *fields[i] = parts.at(i).toInt(&ok, 10);
        if (!ok) {
            major = minor = patch = 0;
            return false;
        }
    }
    return true;
}

CServerVersionNumber serverVersionNumberFromString(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    if (text.isEmpty()) {
        klPrintAssert("!str.isEmpty()", __FILE__, __LINE__);
        return CServerVersionNumber(0, 0, 0);
    }
    int major = 0;
    int minor = 0;
    int patch = 0;
    const bool read = splitVersionNumber(text, major, minor, patch);
    if (ok)
        *ok = read;
    return CServerVersionNumber(major, minor, patch);
}
