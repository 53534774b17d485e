#include "sync/CCompressionFilter.h"

#include "kernel/CSettings.h"

#include <QFile>
#include <QTextStream>

CCompressionFilter::CCompressionFilter()
{
    if (CSettings* settings = CSettings::instance())
        loadFromFile(settings->getSettingAsCPath(CSetting::CompressionFilterFile));
}

CCompressionFilter::CCompressionFilter(const CPath& file)
{
    loadFromFile(file);
}

CCompressionFilter::~CCompressionFilter() = default;

bool CCompressionFilter::loadFromFile(const CPath& file)
{
    QWriteLocker lock(&m_Lock);
    if (file.isEmpty())
        return false;
    QFile input(file.absolutePathAndName());
    if (!input.exists() || !input.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    m_Filters.clear();
    QTextStream stream(&input);
    stream.setCodec("UTF-8");  // a byte-order mark still decides
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        CFilterItem item;
        if (!item.setFilter(line))
            continue;
        bool known = false;
        for (const CFilterItem& existing : qAsConst(m_Filters)) {
            if (existing.getPattern() == item.getPattern()) {
                known = true;  // the first line for a pattern wins
                break;
            }
        }
        if (!known)
            m_Filters.append(item);
    }
    return true;
}

bool CCompressionFilter::findFilter(const CPath& path, CFilterItem& item) const
{
    QReadLocker lock(&m_Lock);
    const QString text = path.absolutePathAndName();
    for (const CFilterItem& filter : m_Filters) {
        if (filter.isMatch(text)) {
            item = filter;
            return true;
        }
    }
    return false;
}

int CCompressionFilter::count() const
{
    QReadLocker lock(&m_Lock);
    return m_Filters.size();
}
