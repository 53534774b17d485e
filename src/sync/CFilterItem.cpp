#include "sync/CFilterItem.h"

#include "kernel/CGlobal.h"

namespace {

// A zip entry is a raw deflate stream: zlib takes -15..-9 for it. Other
// values are refused by zlib or make zlib or gzip streams that no reader of
// the entry expects.
const int c_MinWindowBits = -15;
const int c_MaxWindowBits = -9;

}  // namespace

bool CFilterItem::setFilter(const QString& line)
{
    m_FilterLine = line;
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        KL_WARNING.noquote() << QStringLiteral("Invalid compression filter, ':' missing. Line: %1").arg(line);
        return false;
    }
    const QString arguments = line.left(colon);
    const QString pattern = line.mid(colon + 1);  // as it stands: may hold spaces and colons

    // Into locals first: a refused line leaves the item's values as they were.
    int level = m_Level;
    int windowBits = m_WindowBits;
    int memLevel = m_MemLevel;
    int strategy = m_Strategy;
    const QStringList parts = arguments.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals < 0) {
            KL_WARNING.noquote() << QStringLiteral("Invalid compression filter, '=' missing. Line: %1").arg(line);
            return false;
        }
        const QString key = part.left(equals).trimmed();
        bool isInt = false;
        const int value = part.mid(equals + 1).trimmed().toInt(&isInt, 10);
        if (!isInt) {
            KL_WARNING.noquote()
                << QStringLiteral("Invalid compression filter, '%1' integer value required. Line: %2").arg(part, line);
            return false;
        }
        if (key == QLatin1String("level")) {
            if (value < 0 || value > 9) {
                KL_WARNING.noquote() << QStringLiteral(
                                            "Invalid compression filter, 'level' argument out of range (0..9 allowed). "
                                            "Line: %2")
                                            .arg(line);
                return false;
            }
            level = value;
        } else if (key == QLatin1String("windowbits")) {
            if (value < c_MinWindowBits || value > c_MaxWindowBits) {
                KL_WARNING.noquote() << QStringLiteral(
                                            "Invalid compression filter, 'windowbits' argument out of range "
                                            "(-15..-9 allowed). Line: %2")
                                            .arg(line);
                return false;
            }
            windowBits = value;
        } else if (key == QLatin1String("memlevel")) {
            if (value < 1 || value > 9) {
                KL_WARNING.noquote() << QStringLiteral(
                                            "Invalid compression filter, 'memlevel' argument out of range (1..9 "
                                            "allowed). Line: %2")
                                            .arg(line);
                return false;
            }
            memLevel = value;
        } else if (key == QLatin1String("strategy")) {
            if (value < 0 || value > 4) {
                KL_WARNING.noquote() << QStringLiteral(
                                            "Invalid compression filter, 'strategy' argument out of range (0..4 "
                                            "allowed). Line: %2")
                                            .arg(line);
                return false;
            }
            strategy = value;
        } else {
            KL_WARNING.noquote()
                << QStringLiteral("Invalid compression filter, '%1' unknown argument. Line: %2").arg(key, line);
            KL_WARNING.noquote() << QStringLiteral("Possible arguments: level, windowbits, memlevel, stragey");
            return false;
        }
    }

    const QRegExp expression(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    if (!expression.isValid()) {
        KL_WARNING.noquote()
            << QStringLiteral("Invalid compression filter, %1. Line: %2").arg(expression.errorString(), line);
        return false;
    }
    m_Pattern = expression;
    m_Level = level;
    m_WindowBits = windowBits;
    m_MemLevel = memLevel;
    m_Strategy = strategy;
    return true;
}

bool CFilterItem::isMatch(const QString& text) const
{
    // QRegExp keeps its match state in the object; a copy of its own lets
    // several task threads match one item at the same time.
    QRegExp expression(m_Pattern);
    return !expression.isEmpty() && expression.exactMatch(text);
}
