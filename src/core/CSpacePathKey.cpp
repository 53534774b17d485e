#include "core/CSpacePathKey.h"

#include "db/CDBFile.h"
#include "kernel/CGlobal.h"

#include <QDebug>
#include <QHash>

CSpacePathKey::CSpacePathKey(unsigned int spaceID, const CPath& path, const CPath& name, bool trashed)
    : m_SpaceID(spaceID), m_Path(path), m_Trashed(trashed)
{
    m_Path.append(name);
}

CSpacePathKey::CSpacePathKey(const CDBFile& file)
    : m_SpaceID(file.getSpaceID()), m_Path(file.getPath()), m_Trashed(file.isTrashed())
{
    if (!file.isValid(true))
        klPrintAssert("file.isValid(true)", __FILE__, __LINE__);
    m_Path.append(CPath(file.getName()));
}

bool CSpacePathKey::startsWith(const CSpacePathKey& other) const
{
    if (m_SpaceID != other.m_SpaceID || m_Trashed != other.m_Trashed)
        return false;
    return m_Path.absolutePathAndName(false, false)
        .startsWith(other.m_Path.absolutePathAndName(false, false), Qt::CaseInsensitive);
}

uint qHash(const CSpacePathKey& key, uint)
{
    const uint spaceID = key.getSpaceID();
    const uint trashed = key.isTrashed() ? 1u : 0u;
    return (spaceID << 17) ^ (trashed << 18) ^ qHash(key.getPath().absolutePathAndName(false, false), 0u);
}

QDebug operator<<(QDebug dbg, const CSpacePathKey& key)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "CSpacePathKey(" << key.getSpaceID() << ", " << key.getPath();
    if (key.isTrashed())
        dbg.nospace() << ", trashed";
    dbg.nospace() << ")";
    return dbg;
}
