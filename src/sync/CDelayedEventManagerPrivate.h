// The memory of the delayed-event manager: which files (by global ID) and
// which places are blocked, with reference counts, and what listeners were
// told about each blocked place. Used only under the manager's mutex.
//
// Invariants: a file group or path group exists exactly as long as its
// count is above 0; m_GroupGlobalIDs and m_GroupPathKeys name every
// existing group and no other; m_DelayInfos holds an entry for every place
// that an existing group references, counted once per reference.
#pragma once

#include "sync/CDelayedEventManager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

class CDBFile;

// The delay group of one file, and where the file is as far as the parked
// events know.
struct CGlobalIDGroup
{
    unsigned int m_GroupID = 0;
    unsigned int m_RefCount = 0;
    CPathKey m_PathKey;

    bool isValid() const { return m_GroupID != 0 && m_PathKey.isValid(); }
};

// The delay group of one place.
struct CPathGroup
{
    unsigned int m_GroupID = 0;
    unsigned int m_RefCount = 0;

    bool isValid() const { return m_GroupID != 0; }
};

// What listeners were told about a delayed place.
struct CDelayInfo
{
    bool m_IsDirectory = false;
    QString m_Message;
    int m_RefCount = 0;
};

class CDelayedEventManagerPrivate
{
public:
    enum Purpose { ForCheck, ForAdd, ForUpdate };

    // The files and places one event concerns, by the purpose.
    struct CKeys
    {
        // File global ID -> where the file is.
        QHash<QByteArray, CPathKey> m_Files;
        QList<CPathKey> m_Paths;
        // A new file or version also waits in the path group of its file's place.
        bool m_PathFollowsFile = false;
        // Version global ID -> file global ID, for versions whose creation waits.
        QHash<QByteArray, QByteArray> m_Versions;
        CDelayInfo m_Info;
    };

    CDelayedEventManagerPrivate(CDelayedEventManager* manager, CSpace* space);

    // False when the event cannot be judged: a failed query, an unexpected
    // type, or (for the check) a move of a file that is not known. A global
    // type that never waits gives true and no keys.
    bool collect(CEvent& event, Purpose purpose, CKeys& keys);

    CGlobalIDGroup mkGlobalIDGroup(const CPathKey& key);
    CPathGroup mkPathGroup();
    CGlobalIDGroup getGlobalIDGroup(const QByteArray& globalID, CPathKey& pathKey);
    CPathKey getPathKeyByGlobalID(const QByteArray& globalID) const;
    CPathGroup getPathGroup(const CPathKey& pathKey);
    bool isDelayed(const QByteArray& globalID, CGlobalIDGroup* group = nullptr) const;
    bool isDelayed(const CPathKey& pathKey, CPathGroup* group = nullptr) const;
    QByteArray getFileGlobalID(const QByteArray& versionGlobalID) const;
    void reset();

    bool refDelayInfo(const CPathKey& pathKey, const CDelayInfo& info);
    bool derefDelayInfo(const CPathKey& pathKey);
    bool updateDelayInfo(const CPathKey& pathKey, const CDelayInfo& info);
    bool updateGlobalIDGroup(const QByteArray& globalID, const CPathKey& pathKey, const CDelayInfo& info);
    bool addVersionLookUp(const QByteArray& versionGlobalID, const QByteArray& fileGlobalID);
    bool addVersionLookUps(const QHash<QByteArray, QByteArray>& lookUps);
    void removeVersionLookUp(const QByteArray& fileGlobalID);
    bool refGlobalIDGroup(const QByteArray& globalID, const CGlobalIDGroup& group, const CDelayInfo& info);
    bool refGlobalIDGroups(const QHash<QByteArray, CGlobalIDGroup>& groups,
                           const QHash<QByteArray, QByteArray>& lookUps, const CDelayInfo& info);
    bool derefGlobalIDGroup(const QByteArray& globalID);
    bool refPathGroup(const CPathKey& pathKey, const CPathGroup& group, const CDelayInfo& info);
    bool refPathGroups(const QHash<CPathKey, CPathGroup>& groups, const CDelayInfo& info);
    bool derefPathGroup(const CPathKey& pathKey);
    bool derefDelayGroups(const QList<unsigned int>& groupIDs);

    CDelayedEventManager* m_Manager;
    unsigned int m_NextGroupID = 1;
    CSpace* m_Space;
    quint32 m_SpaceID;
    QHash<QByteArray, CGlobalIDGroup> m_GlobalIDGroups;
    QHash<CPathKey, CPathGroup> m_PathGroups;
    QHash<CPathKey, CDelayInfo> m_DelayInfos;
    QMap<unsigned int, QByteArray> m_GroupGlobalIDs;
    QMap<unsigned int, CPathKey> m_GroupPathKeys;
    QHash<QByteArray, QByteArray> m_VersionLookUps;

private:
    // The key of a known file entry, else the key its group remembers.
    CPathKey fileKey(const QByteArray& globalID, const CDBFile& entry, bool known) const;
};
