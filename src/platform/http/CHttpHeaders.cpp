#include "platform/http/CHttpHeaders.h"

#include <cstring>

int CHttpHeaders::indexOf(const QByteArray& name) const
{
    for (int i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool CHttpHeaders::contains(const QByteArray& name) const
{
    return indexOf(name) >= 0;
}

QByteArray CHttpHeaders::value(const QByteArray& name, const QByteArray& defaultValue) const
{
    const int i = indexOf(name);
    return i >= 0 ? m_Entries.at(i).second : defaultValue;
}

QList<QByteArray> CHttpHeaders::names() const
{
    QList<QByteArray> result;
    result.reserve(m_Entries.size());
    for (const Entry& entry : m_Entries)
        result.append(entry.first);
    return result;
}

void CHttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_Entries[i] = Entry(name, value);
    else
        m_Entries.append(Entry(name, value));
}

void CHttpHeaders::combine(const QByteArray& name, const QByteArray& value, const QByteArray& separator)
{
    const int i = indexOf(name);
    if (i < 0) {
        m_Entries.append(Entry(name, value));
        return;
    }
    QByteArray& existing = m_Entries[i].second;
    if (!existing.isEmpty() && !value.isEmpty())
        existing += separator;
    existing += value;
}

bool CHttpHeaders::remove(const QByteArray& name)
{
    bool removed = false;
    for (int i = m_Entries.size() - 1; i >= 0; --i) {
        if (m_Entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
            m_Entries.remove(i);
            removed = true;
        }
    }
    return removed;
}

bool CHttpHeaders::hasToken(const QByteArray& name, const QByteArray& token) const
{
    const QList<QByteArray> parts = value(name).split(',');
    for (const QByteArray& part : parts) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CHttpHeaders::isValidName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    static const char kSpecials[] = "!#$%&'*+-.^_`|~";
    for (const char c : name) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && (c == '\0' || !std::strchr(kSpecials, c)))
            return false;
    }
    return true;
}

bool CHttpHeaders::isValidValue(const QByteArray& value)
{
    for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}
