// The transfer list's fetch key and partial-fetch ID.
#include "models/CTransferListModel.h"

// ---- Fetch key -----------------------------------------------------------------------------------

bool CTransferActivityFetchKey::operator==(const CTransferActivityFetchKey& other) const
{
    // QList's equality compares every ID in its place, each in all its parts.
    return m_FetchMode == other.m_FetchMode && m_SpaceID == other.m_SpaceID &&
           m_IdsToFetchDetails == other.m_IdsToFetchDetails;
}

bool CTransferActivityFetchKey::operator<(const CTransferActivityFetchKey& other) const
{
    if (m_FetchMode != other.m_FetchMode)
        return static_cast<int>(m_FetchMode) < static_cast<int>(other.m_FetchMode);
    return m_SpaceID < other.m_SpaceID;
}

QString CTransferActivityFetchKey::toString() const
{
    return QStringLiteral("fetchMode: %1 spaceID: %2 idsToFetchDetailsCount: %3")
        .arg(static_cast<int>(m_FetchMode))
        .arg(m_SpaceID)
        .arg(m_IdsToFetchDetails.size());
}

QDebug operator<<(QDebug debug, const CTransferActivityFetchKey& key)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << key.toString();
    return debug;
}

// ---- Partial-fetch ID ----------------------------------------------------------------------------

bool CTransferActivityPartialFetchID::operator==(const CTransferActivityPartialFetchID& other) const
{
    return m_ID == other.m_ID && m_Open == other.m_Open;
}

bool CTransferActivityPartialFetchID::operator<(const CTransferActivityPartialFetchID& other) const
{
    if (m_ID < other.m_ID)
        return true;
    if (other.m_ID < m_ID)
        return false;
    return !m_Open && other.m_Open;
}
