#include "cryptography/CSVarchar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
int textLength(const char* s)
{
    return s ? static_cast<int>(std::strlen(s)) : 0;
}
} // namespace

const char* CSVarchar::getCString() const
{
    if (!m_data)
        return nullptr;
    m_data[m_size] = 0;
    return reinterpret_cast<const char*>(m_data);
}

bool CSVarchar::setCString(const char* s)
{
    return setData(reinterpret_cast<const unsigned char*>(s), textLength(s));
}

bool CSVarchar::setInt(int v)
{
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", v);
    return set(text, n);
}

bool CSVarchar::append(const char* s)
{
    return appendData(s, textLength(s));
}

bool CSVarchar::append(int v)
{
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", v);
    return appendData(text, n);
}

bool CSVarchar::appendDate(int t)
{
    const time_t when = t;
    struct tm local;
    if (!localtime_r(&when, &local))
        return false;
    char text[100];
    const size_t n = std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S.00", &local);
    return appendData(text, static_cast<int>(n));
}

bool CSVarchar::append(const char* a, const char* b)
{
    return appendData(a, textLength(a), b, textLength(b));
}

bool CSVarchar::append(const char* a, const char* b, const char* c)
{
    return appendData(a, textLength(a), b, textLength(b), c, textLength(c));
}

bool CSVarchar::append(const char* a, const char* b, const char* c, const char* d)
{
    return appendData(a, textLength(a), b, textLength(b), c, textLength(c), d, textLength(d));
}

bool CSVarchar::append(const char* a, int v, const char* b)
{
    char number[16];
    const int n = std::snprintf(number, sizeof number, "%d", v);
    appendData(a, textLength(a), number, n, b, textLength(b));
    return true;
}

bool CSVarchar::append(const CSVarchar& other)
{
    return append(other.getCString());
}

bool CSVarchar::setRight(const char* mark)
{
    const char* text = getCString();
    const char* found = (text && mark) ? std::strstr(text, mark) : nullptr;
    if (!found)
        return setSize(0);
    const int from = static_cast<int>(found - text) + textLength(mark);
    const int rest = m_size - from;
    std::memmove(m_data, m_data + from, static_cast<size_t>(rest));
    return setSize(rest);
}

bool CSVarchar::setLeft(const char* mark)
{
    const char* text = getCString();
    const char* found = (text && mark) ? std::strstr(text, mark) : nullptr;
    if (!found)
        return true;
    return setSize(static_cast<int>(found - text));
}

int CSVarchar::toInt() const
{
    const char* text = getCString();
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

void CSVarchar::toLower()
{
    for (int i = 0; i < m_size; ++i) {
        if (m_data[i] >= 'A' && m_data[i] <= 'Z')
            m_data[i] = static_cast<unsigned char>(m_data[i] - 'A' + 'a');
    }
}
