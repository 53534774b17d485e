#include "transfer/CDAV2.h"

CDAV2::CDAVLogPos::CDAVLogPos(const QString& text, qint64 pageSize)
    : m_PageSize(pageSize)
{
    const qint64 number = text.trimmed().toLongLong();
    if (pageSize > 0 && number > 0)
        setPosition(number / pageSize, number % pageSize);
}

qint64 CDAV2::CDAVLogPos::getMessageNumber() const
{
    return getLogPage() * m_PageSize + getLogOffset();
}

QString CDAV2::CDAVLogPos::toString() const
{
    return QString::number(getMessageNumber());
}
