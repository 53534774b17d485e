// What a CSnapshot holds while it stores or loads; shared by the files of the
// snapshot code only.
#pragma once

#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "misc/CPath.h"
#include "snapshots/CSnapshot.h"
#include "snapshots/CSnapshotData.h"
#include "sync/CFSDBOperations.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <memory>

// Snapshot IDs of a file to the IDs of the rows this database gave them.
class CLocalIDLookUp
{
public:
    using Map = QHash<unsigned int, unsigned int>;

    Map m_Addresses;
    Map m_Users;
    Map m_Devices;
    Map m_Files;
    Map m_Versions;
    Map m_LogDetails;
    Map m_Logs;
    Map m_Inboxes;
    Map m_Comments;
    unsigned int m_SpaceID = 0;

    // 0 maps to 0; any other key must have been mapped to a non-zero ID.
    unsigned int getValue(const Map* m, unsigned int key, bool& ok) const;
    void setValue(Map* m, unsigned int key, unsigned int value);
    unsigned int getSpaceID() const;
    void clear();
};

struct CSnapshot::Private
{
    struct QueryCacheEntry
    {
        CDBQuery query;
        unsigned int rows = 0;
        unsigned int lastID = 0;
        unsigned int lastParentID = 0;
        // Space metadata records carry no row ID: the row ID of the last one
        // read is kept here, so that the next page goes on after it.
        unsigned int lastRowID = 0;
        int limit = CSnapshot::s_BatchSize;
        CSnapshotData next{CSnapshotData::SDT_EndOfStream};
    };

    CLocalIDLookUp m_LookUp;
    CDBAPI m_DB;
    std::unique_ptr<CFSDBOperations> m_FSDBOperations;
    CSpace* m_Space = nullptr;
    CTask* m_Task = nullptr;
    QByteArray m_SnapshotGlobalID;
    CPath m_SnapshotFileName;
    QSet<CPath> m_VirtualDirs;
    CSnapshotData m_LastFileData{CSnapshotData::SDT_EndOfStream};
    QHash<int, QueryCacheEntry> m_QueryCache;
    QMap<int, unsigned int> m_DataCount;
    QMap<int, unsigned int> m_LastCounts;
    QList<CSnapshotData> m_DataList;
    // The row ID of the Space metadata row just converted (see above).
    unsigned int m_LastMetaRowID = 0;
    // How many SDT_SpaceData records the load met: a file holds exactly one.
    int m_SpaceDataCount = 0;
};
