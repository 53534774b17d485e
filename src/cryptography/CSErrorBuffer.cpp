#include "cryptography/CSErrorBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void CSErrorBuffer::setError(int code, const char* text)
{
    m_code = code;
    strcpy(MessageSize, m_message, text ? text : "");
}

void CSErrorBuffer::setFormatted(int code, const char* format, ...)
{
    m_code = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, MessageSize, format, args);
    va_end(args);
    m_message[MessageSize - 1] = 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void CSErrorBuffer::setError(int code, const char* format, const char* a)
{
    setFormatted(code, format ? format : "", a);
}

void CSErrorBuffer::setError(int code, const char* format, const char* a, const char* b)
{
    setFormatted(code, format ? format : "", a, b);
}

void CSErrorBuffer::setError(int code, const char* format, const char* a, unsigned int n)
{
    setFormatted(code, format ? format : "", a, n);
}
#pragma GCC diagnostic pop

void CSErrorBuffer::setOutOfMemory(const char* where)
{
    if (where)
        setFormatted(OutOfMemory, "%s: Out of memory", where);
    else
        setError(OutOfMemory, "Out of memory");
}

void CSErrorBuffer::setSystemError(int err)
{
    char text[MessageSize];
    // The GNU form returns the text, which may or may not live in our buffer.
    const char* message = strerror_r(err, text, sizeof text);
    setError(err, message);
}

void CSErrorBuffer::setSystemError(int err, const char* name)
{
    setSystemError(err);
    strcat(" (");
    strcat(name ? name : "");
    strcat(")");
}

void CSErrorBuffer::strcat(const char* s)
{
    if (!s)
        return;
    const size_t used = std::strlen(m_message);
    strcpy(static_cast<int>(MessageSize - used), m_message + used, s);
}

void CSErrorBuffer::strcpy(int size, char* dst, const char* src)
{
    if (size <= 0 || !dst)
        return;
    size_t n = src ? std::strlen(src) : 0;
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    if (n > 0)
        std::memmove(dst, src, n);
    dst[n] = 0;
}
