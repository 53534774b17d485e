#include "models/CSpaceModelKey.h"

#include "models/CModelDataFetcher.h"

#include <tuple>

bool CSpaceModelKey::operator==(const CSpaceModelKey& other) const
{
    return m_PathKey == other.m_PathKey && m_SpaceFilters == other.m_SpaceFilters &&
           m_FilterNumber == other.m_FilterNumber && m_Text == other.m_Text;
}

bool CSpaceModelKey::operator<(const CSpaceModelKey& other) const
{
    const QString path = m_PathKey.getPath().absolutePathAndName(false, false);
    const QString otherPath = other.m_PathKey.getPath().absolutePathAndName(false, false);
    return std::make_tuple(m_PathKey.getSpaceID(), m_PathKey.isTrashed(), path, int(m_SpaceFilters), m_FilterNumber,
                           m_Text) < std::make_tuple(other.m_PathKey.getSpaceID(), other.m_PathKey.isTrashed(),
                                                     otherPath, int(other.m_SpaceFilters), other.m_FilterNumber,
                                                     other.m_Text);
}

void CSpaceModelKey::registerMetaType()
{
    if (!registerModelKeyType<CSpaceModelKey>("CSpaceModelKey"))
        klPrintAssert("registerModelKeyType<CSpaceModelKey>", __FILE__, __LINE__);
}
