#include "cryptography/CSVarbin.h"

#include "cryptography/CSErrorBuffer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

bool CSVarbin::setSize(int n)
{
    if (n < 0)
        return false;
    auto* block = static_cast<unsigned char*>(std::realloc(m_data, static_cast<size_t>(n) + 1));
    if (!block)
        return false;
    m_data = block;
    m_size = n;
    m_data[n] = 0;
    return true;
}

void CSVarbin::setNull(bool wipe)
{
    if (m_data) {
        if (wipe && m_size > 0)
            std::memset(m_data, 0, static_cast<size_t>(m_size));
        std::free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
}

bool CSVarbin::setData(const unsigned char* p, int n)
{
    if (!p) {
        setNull(false);
        return true;
    }
    if (!setSize(n))
        return false;
    if (n > 0)
        std::memmove(m_data, p, static_cast<size_t>(n));
    return true;
}

void CSVarbin::replaceData(unsigned char* p, int n)
{
    if (m_data && m_data != p)
        std::free(m_data);
    m_data = p;
    m_size = p ? n : 0;
}

bool CSVarbin::appendSize(int n)
{
    return setSize(m_size + n);
}

bool CSVarbin::appendPieces(const void* const* pieces, const int* sizes, int count)
{
    long long total = m_size;
    for (int i = 0; i < count; ++i)
        total += sizes[i] > 0 ? sizes[i] : 0;
    if (total > 0x7FFFFFFE)
        return false;
    const int oldSize = m_size;
    if (!setSize(static_cast<int>(total)))
        return false;
    unsigned char* at = m_data + oldSize;
    for (int i = 0; i < count; ++i) {
        if (sizes[i] > 0 && pieces[i]) {
            std::memcpy(at, pieces[i], static_cast<size_t>(sizes[i]));
            at += sizes[i];
        }
    }
    return true;
}

bool CSVarbin::appendData(const void* p1, int n1)
{
    const void* pieces[] = {p1};
    const int sizes[] = {n1};
    return appendPieces(pieces, sizes, 1);
}

bool CSVarbin::appendData(const void* p1, int n1, const void* p2, int n2)
{
    const void* pieces[] = {p1, p2};
    const int sizes[] = {n1, n2};
    return appendPieces(pieces, sizes, 2);
}

bool CSVarbin::appendData(const void* p1, int n1, const void* p2, int n2, const void* p3, int n3)
{
    const void* pieces[] = {p1, p2, p3};
    const int sizes[] = {n1, n2, n3};
    return appendPieces(pieces, sizes, 3);
}

bool CSVarbin::appendData(const void* p1, int n1, const void* p2, int n2, const void* p3, int n3, const void* p4,
                          int n4)
{
    const void* pieces[] = {p1, p2, p3, p4};
    const int sizes[] = {n1, n2, n3, n4};
    return appendPieces(pieces, sizes, 4);
}

CSVarbin CSVarbin::copy() const
{
    CSVarbin result;
    if (m_data && !result.setData(m_data, m_size))
        result.setNull(false);
    return result;
}

CSVarbin CSVarbin::take()
{
    CSVarbin result;
    result.m_data = m_data;
    result.m_size = m_size;
    m_data = nullptr;
    m_size = 0;
    return result;
}

void CSVarbin::toCString()
{
    for (int i = 0; i < m_size; ++i) {
        if (m_data[i] == 0)
            m_data[i] = ' ';
    }
}

bool CSVarbin::read(int& got, int& pos, unsigned char* dst, int max, bool skipSpace, CSErrorBuffer*) const
{
    got = 0;
    if (!m_data || pos < 0 || pos >= m_size || max <= 0)
        return true;
    if (!skipSpace) {
        const int n = qMin(max, m_size - pos);
        std::memcpy(dst, m_data + pos, static_cast<size_t>(n));
        got = n;
        pos += n;
        return true;
    }
    while (got < max && pos < m_size) {
        const unsigned char c = m_data[pos++];
        // The POSIX locale's white space, whatever locale the process runs in.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            continue;
        dst[got++] = c;
    }
    return true;
}

bool CSVarbin::write(int pos, const unsigned char* src, int n, CSErrorBuffer* err)
{
    if (pos < 0 || n < 0) {
        if (err)
            err->setOutOfMemory(nullptr);
        return false;
    }
    const int oldSize = m_data ? m_size : 0;
    if (m_size < pos + n || !m_data) {
        if (!setSize(qMax(m_size, pos + n))) {
            if (err)
                err->setOutOfMemory(nullptr);
            return false;
        }
        // Never let stale heap bytes between the old end and pos reach output.
        if (pos > oldSize)
            std::memset(m_data + oldSize, 0, static_cast<size_t>(pos - oldSize));
    }
    if (n > 0)
        std::memmove(m_data + pos, src, static_cast<size_t>(n));
    return true;
}

CSVarbin CSVarbin::copyFromByteArray(const QByteArray& bytes)
{
    CSVarbin result;
    if (!result.setData(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()))
        result.setNull(false);
    return result;
}

QByteArray CSVarbin::copyAsByteArray() const
{
    if (!m_data)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(m_data), m_size);
}

QByteArray CSVarbin::takeAsByteArray()
{
    QByteArray result = copyAsByteArray();
    setNull(false);
    return result;
}
