#include "sync/CResourceReservation.h"

#include "kernel/CGlobal.h"

#include <QMutexLocker>

QMutex CResourceReservation::s_Mutex;
QSet<QByteArray> CResourceReservation::s_Reservations;

CResourceReservation::CResourceReservation(const QByteArray& resourceID)
    : m_ResourceID(resourceID)
{
    QMutexLocker lock(&s_Mutex);
    if (!s_Reservations.contains(m_ResourceID)) {
        s_Reservations.insert(m_ResourceID);
        m_Confirmed = true;
    }
}

CResourceReservation::~CResourceReservation()
{
    QMutexLocker lock(&s_Mutex);
    if (m_Confirmed)
        s_Reservations.remove(m_ResourceID);
}

void CResourceReservation::release()
{
    QMutexLocker lock(&s_Mutex);
    KL_ASSERT(m_Confirmed);
    if (m_Confirmed)
        s_Reservations.remove(m_ResourceID);
    m_Confirmed = false;
}

bool CResourceReservation::isReserved(const QByteArray& resourceID)
{
    QMutexLocker lock(&s_Mutex);
    return s_Reservations.contains(resourceID);
}
