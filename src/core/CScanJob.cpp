#include "core/CScanJob.h"

#include <QMetaEnum>

CScanJob::CScanJob(ScanType type, quint64 delay, bool forceLocalChanges)
    : m_Type(type), m_Delay(delay), m_ForceLocalChanges(forceLocalChanges)
{
}

CScanJob::CScanJob(const CScanJob& other)
    : m_Type(other.m_Type), m_Delay(other.m_Delay), m_ForceLocalChanges(other.m_ForceLocalChanges)
{
}

CScanJob& CScanJob::operator=(const CScanJob& other)
{
    set(other.m_Type, other.m_Delay, other.m_ForceLocalChanges);
    return *this;
}

bool CScanJob::operator==(const CScanJob& other) const
{
    return m_Type == other.m_Type && m_Delay == other.m_Delay && m_ForceLocalChanges == other.m_ForceLocalChanges;
}

void CScanJob::set(ScanType type, quint64 delay, bool forceLocalChanges)
{
    if (m_Type > type)
        return;
    m_Type = type;
    m_Delay = delay;
    m_ForceLocalChanges = forceLocalChanges;
}

void CScanJob::clear()
{
    m_Type = ST_None;
    m_Delay = 0;
    m_ForceLocalChanges = false;
}

bool CScanJob::hasHighPriority() const
{
    switch (m_Type) {
    case ST_FSChange:
    case ST_APIChange:
    case ST_Error:
    case ST_Manual:
        return true;
    default:
        return false;
    }
}

bool CScanJob::isFullScanJob() const
{
    switch (m_Type) {
    case ST_Interval:
    case ST_Internal:
    case ST_Initial:
    case ST_Error:
    case ST_Manual:
        return true;
    default:
        return false;
    }
}

QString CScanJob::toString() const
{
    const char* key = QMetaEnum::fromType<ScanType>().valueToKey(static_cast<int>(m_Type));
    QString text = key ? QString::fromLatin1(key) : QString::number(static_cast<int>(m_Type));
    if (m_Delay != 0)
        text += QStringLiteral(" delay: %1 msecs").arg(m_Delay);
    return text;
}
