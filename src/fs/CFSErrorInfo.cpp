#include "fs/CFSErrorInfo.h"

#include <QtGlobal>

#include <cerrno>

QString CFSErrorInfo::getLastErrorString() const
{
    return qt_error_string(m_LastErrorCode);
}

int CFSErrorInfo::getUpdatedErrorCode() const
{
    m_LastErrorCode = errno;
    return m_LastErrorCode;
}

QString CFSErrorInfo::getUpdatedErrorString() const
{
    return qt_error_string(getUpdatedErrorCode());
}

QString CFSErrorInfo::getErrorString(bool update) const
{
    return update ? getUpdatedErrorString() : getLastErrorString();
}

QString CFSErrorInfo::getCurrentErrorString()
{
    const int code = errno;
    return qt_error_string(code);
}
