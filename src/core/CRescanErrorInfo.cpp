#include "core/CRescanErrorInfo.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"

#include <QMetaEnum>

CRescanErrorInfo::CRescanErrorInfo(const CPath& pathAndName, const QByteArray& eventMD5, Error error, CTask* task)
    : m_PathAndName(pathAndName), m_EventMD5(eventMD5), m_Error(error), m_Task(task)
{
}

bool CRescanErrorInfo::operator==(const CRescanErrorInfo& other) const
{
    return m_PathAndName == other.m_PathAndName && m_EventMD5 == other.m_EventMD5 && m_Error == other.m_Error &&
           m_Task == other.m_Task;
}

bool CRescanErrorInfo::isNull() const
{
    return m_PathAndName.isEmpty() && m_EventMD5.isEmpty() && m_Task == nullptr && m_Error == None;
}

QString CRescanErrorInfo::toString() const
{
    const char* key = QMetaEnum::fromType<Error>().valueToKey(static_cast<int>(m_Error));
    return QStringLiteral("P: \"%1\" E: %2 T: %3 EMD5: \"%4\"")
        .arg(m_PathAndName.absolutePathAndName(),
             key ? QString::fromLatin1(key) : QString::number(static_cast<int>(m_Error)),
             m_Task ? m_Task->getTaskName() : QString(), QString::fromLatin1(m_EventMD5.toUpper().toHex()));
}

// ---- The list ----------------------------------------------------------------------

bool CRescanErrorList::contains(const CTask* task) const
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return false;
    }
    for (const CRescanErrorInfo& entry : m_Entries) {
        if (entry.getTask() == task)
            return true;
    }
    return false;
}

bool CRescanErrorList::contains(const CPath& pathAndName) const
{
    if (pathAndName.isEmpty()) {
        klPrintAssert("!pathAndName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    for (const CRescanErrorInfo& entry : m_Entries) {
        if (entry.getPathAndName() == pathAndName)
            return true;
    }
    return false;
}

bool CRescanErrorList::contains(const CTask* task, const QByteArray& eventMD5) const
{
    if (!task || eventMD5.isEmpty()) {
        klPrintAssert("task && !eventMD5.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    for (const CRescanErrorInfo& entry : m_Entries) {
        if (entry.getTask() == task && entry.getEventMD5() == eventMD5)
            return true;
    }
    return false;
}

bool CRescanErrorList::set(const CRescanErrorInfo& info)
{
    if (info.isNull()) {
        klPrintAssert("!error.isNull()", __FILE__, __LINE__);
        return false;
    }
    KL_TRACE << info.toString();
    for (CRescanErrorInfo& entry : m_Entries) {
        if (entry.getPathAndName() == info.getPathAndName() && entry.getTask() == info.getTask()) {
            entry = info;
            return true;
        }
    }
    m_Entries.prepend(info);
    return true;
}

template <class Match>
void CRescanErrorList::removeIf(Match match)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (match(*it)) {
            KL_TRACE << it->toString();
            it = m_Entries.erase(it);
        } else {
            ++it;
        }
    }
}

void CRescanErrorList::unset(const CTask* task, const QByteArray& eventMD5)
{
    if (!task || eventMD5.isEmpty()) {
        klPrintAssert("task && !eventMD5.isEmpty()", __FILE__, __LINE__);
        return;
    }
    removeIf([&](const CRescanErrorInfo& e) { return e.getTask() == task && e.getEventMD5() == eventMD5; });
}

void CRescanErrorList::unset(const CTask* task)
{
    if (!task) {
        klPrintAssert("task", __FILE__, __LINE__);
        return;
    }
    removeIf([&](const CRescanErrorInfo& e) { return e.getTask() == task; });
}

void CRescanErrorList::unset(const CTask* task, const QString& pathAndName)
{
    if (!task || pathAndName.isEmpty()) {
        klPrintAssert("task && !pathAndName.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath path(pathAndName);
    removeIf([&](const CRescanErrorInfo& e) { return e.getTask() == task && e.getPathAndName() == path; });
}
