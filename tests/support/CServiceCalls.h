// What a recording double of a neighbour service was asked, as "name args"
// texts in call order; doubles called from several threads share it.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

class CServiceCalls
{
public:
    void add(const QString& call)
    {
        QMutexLocker lock(&m_Mutex);
        m_Calls.append(call);
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Calls;
    }
    void clear()
    {
        QMutexLocker lock(&m_Mutex);
        m_Calls.clear();
    }

private:
    mutable QMutex m_Mutex;
    QStringList m_Calls;
};
