#include "sync/CDelayedEventManagerPrivate.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

namespace {

CPathKey entryKey(const CDBFile& entry)
{
    return CPathKey(entry.getPath(), entry.getName(), entry.getFlags().testFlag(CDBFileFlag::Trashed));
}

bool isKnownEntry(bool ok, const CDBFile& entry)
{
    return ok && entry.isValid(true);
}

// The target of a move: an empty new path or new name stands for the source's.
CPathKey targetKey(const CPathKey& source, const QString& newPath, const QString& newName, bool targetTrashed)
{
    return CPathKey(newPath.isEmpty() ? source.getPath() : newPath, newName.isEmpty() ? source.getName() : newName,
                    targetTrashed);
}

CDelayInfo info(bool isDirectory, const char* message)
{
    CDelayInfo result;
    result.m_IsDirectory = isDirectory;
    result.m_Message = QString::fromLatin1(message);
    return result;
}

} // namespace

CDelayedEventManagerPrivate::CDelayedEventManagerPrivate(CDelayedEventManager* manager, CSpace* space)
    : m_Manager(manager), m_Space(space), m_SpaceID(space ? space->getSpaceID() : 0)
{
}

CPathKey CDelayedEventManagerPrivate::fileKey(const QByteArray& globalID, const CDBFile& entry, bool known) const
{
    return known ? entryKey(entry) : getPathKeyByGlobalID(globalID);
}

bool CDelayedEventManagerPrivate::collect(CEvent& event, Purpose purpose, CKeys& keys)
{
    const CEventType::EventType type = event.getEventType();
    switch (type) {
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion: {
        const CCreateFileVersionEvent& ev = event.m_CreateFileVersionEvent;
        const QByteArray globalID = ev.getFileGlobalID();
        const CPathKey key(ev.getPath(), ev.getName(), ev.isTrashed());
        keys.m_Info = info(false, "Unable to create file/version");
        if (purpose == ForCheck) {
            keys.m_Files.insert(globalID, key);
            keys.m_Paths.append(key);
        } else if (purpose == ForAdd) {
            keys.m_Files.insert(globalID, key);
            keys.m_PathFollowsFile = true;
            const QByteArray versionGlobalID = ev.getVersionGlobalID();
            if (!versionGlobalID.isEmpty())
                keys.m_Versions.insert(versionGlobalID, globalID);
        } else {
            bool ok = false;
            const CDBFile entry = CDBFile::getEntryByGlobalID(globalID, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            keys.m_Files.insert(globalID, isKnownEntry(ok, entry) ? entryKey(entry) : key);
        }
        return true;
    }
    case CEventType::ET_MoveFile: {
        const CMoveFileEvent& ev = event.m_MoveFileEvent;
        const QByteArray globalID = ev.getFileGlobalID();
        keys.m_Info = info(false, "Unable to move file");
        bool ok = false;
        const CDBFile entry = CDBFile::getEntryByGlobalID(globalID, &ok);
        // A file not known here yet (its creation parked, or never taken in
        // by its member) is an ordinary case: the move waits behind its
        // parked creation, else its handler meets the unknown file.
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        const CPathKey source = fileKey(globalID, entry, isKnownEntry(ok, entry));
        keys.m_Files.insert(globalID, source);
        keys.m_Paths.append(targetKey(source, ev.getNewPath(), ev.getNewName(), ev.isTargetTrashed()));
        return true;
    }
    case CEventType::ET_DeleteFileVersion:
    case CEventType::ET_SetCurrentFileVersion: {
        const bool isDelete = type == CEventType::ET_DeleteFileVersion;
        const QByteArray versionGlobalID = isDelete ? event.m_DeleteFileVersionEvent.getVersionGlobalID()
                                                    : event.m_SetCurrentFileVersionEvent.getVersionGlobalID();
        keys.m_Info = info(false, isDelete ? "Unable to delete file version" : "Unable to set current file version");
        bool ok = false;
        const CDBFile entry = CDBFile::getEntryByVersionGlobalID(versionGlobalID, &ok);
        if (purpose == ForCheck) {
            if (isKnownEntry(ok, entry))
                keys.m_Files.insert(entry.getGlobalID(), entryKey(entry));
            else if (!isDelete)
                klPrintAssert("(ok && file.isValid())", __FILE__, __LINE__);
            return true;
        }
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        QByteArray globalID;
        CPathKey key;
        if (isKnownEntry(ok, entry)) {
            globalID = entry.getGlobalID();
            key = entryKey(entry);
        } else {
            // The version is not in the database yet: its creation waits.
            globalID = getFileGlobalID(versionGlobalID);
            if (globalID.isEmpty())
                return true;
            const CDBFile file = CDBFile::getEntryByGlobalID(globalID, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            key = fileKey(globalID, file, isKnownEntry(ok, file));
        }
        keys.m_Files.insert(globalID, key);
        if (purpose == ForAdd)
            keys.m_Versions.insert(versionGlobalID, globalID);
        return true;
    }
    case CEventType::ET_SetFileData: {
        const QByteArray globalID = event.m_SetFileDataEvent.getFileGlobalID();
        keys.m_Info = info(false, "Unable to set permissions/attributes");
        if (purpose == ForCheck) {
            keys.m_Files.insert(globalID, CPathKey());
            return true;
        }
        bool ok = false;
        const CDBFile entry = CDBFile::getEntryByGlobalID(globalID, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        keys.m_Files.insert(globalID, fileKey(globalID, entry, isKnownEntry(ok, entry)));
        return true;
    }
    case CEventType::ET_CreateDirectory: {
        const CCreateDirectoryEvent& ev = event.m_CreateDirectoryEvent;
        keys.m_Info = info(true, "Unable to create directory");
        keys.m_Paths.append(CPathKey(ev.getPath(), ev.getName(), ev.isTrashed()));
        return true;
    }
    case CEventType::ET_MoveDirectory: {
        const CMoveDirectoryEvent& ev = event.m_MoveDirectoryEvent;
        keys.m_Info = info(true, "Unable to move directory");
        const CPathKey source(ev.getPath(), ev.getName(), ev.isSourceTrashed());
        const CPathKey target = targetKey(source, ev.getNewPath(), ev.getNewName(), ev.isTargetTrashed());
        keys.m_Paths.append(source);
        if (target != source)
            keys.m_Paths.append(target);
        return true;
    }
    case CEventType::ET_SetVersionData:
    case CEventType::ET_CreateSnapshot:
    case CEventType::ET_DeleteSnapshot:
        break;
    default:
        if (CEventType::isGlobalEventType(type)) {
            // Never waits; parking or refreshing it is refused like an unknown type.
            return purpose == ForCheck;
        }
        break;
    }
    KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(type);
    klPrintAssert("false", __FILE__, __LINE__);
    return false;
}

// ---- Groups -------------------------------------------------------------------------------

CGlobalIDGroup CDelayedEventManagerPrivate::mkGlobalIDGroup(const CPathKey& key)
{
    CGlobalIDGroup group;
    group.m_GroupID = m_NextGroupID++;
    group.m_PathKey = key;
    return group;
}

CPathGroup CDelayedEventManagerPrivate::mkPathGroup()
{
    CPathGroup group;
    group.m_GroupID = m_NextGroupID++;
    return group;
}

CGlobalIDGroup CDelayedEventManagerPrivate::getGlobalIDGroup(const QByteArray& globalID, CPathKey& pathKey)
{
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return CGlobalIDGroup();
    }
    const auto it = m_GlobalIDGroups.constFind(globalID);
    if (it != m_GlobalIDGroups.constEnd()) {
        pathKey = it->m_PathKey;
        return *it;
    }
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return CGlobalIDGroup();
    }
    return mkGlobalIDGroup(pathKey);
}

CPathKey CDelayedEventManagerPrivate::getPathKeyByGlobalID(const QByteArray& globalID) const
{
    const auto it = m_GlobalIDGroups.constFind(globalID);
    return it != m_GlobalIDGroups.constEnd() ? it->m_PathKey : CPathKey();
}

CPathGroup CDelayedEventManagerPrivate::getPathGroup(const CPathKey& pathKey)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return CPathGroup();
    }
    const auto it = m_PathGroups.constFind(pathKey);
    return it != m_PathGroups.constEnd() ? *it : mkPathGroup();
}

bool CDelayedEventManagerPrivate::isDelayed(const QByteArray& globalID, CGlobalIDGroup* group) const
{
    const auto it = m_GlobalIDGroups.constFind(globalID);
    if (it == m_GlobalIDGroups.constEnd())
        return false;
    if (group)
        *group = *it;
    return true;
}

bool CDelayedEventManagerPrivate::isDelayed(const CPathKey& pathKey, CPathGroup* group) const
{
    const auto it = m_PathGroups.constFind(pathKey);
    if (it == m_PathGroups.constEnd())
        return false;
    if (group)
        *group = *it;
    return true;
}

QByteArray CDelayedEventManagerPrivate::getFileGlobalID(const QByteArray& versionGlobalID) const
{
    if (versionGlobalID.isEmpty()) {
        klPrintAssert("!versionGlobalID.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    return m_VersionLookUps.value(versionGlobalID);
}

void CDelayedEventManagerPrivate::reset()
{
    m_NextGroupID = 1;
    m_GlobalIDGroups.clear();
    m_PathGroups.clear();
    m_DelayInfos.clear();
    m_GroupGlobalIDs.clear();
    m_GroupPathKeys.clear();
    m_VersionLookUps.clear();
}

// ---- Reference counting -------------------------------------------------------------------

bool CDelayedEventManagerPrivate::refDelayInfo(const CPathKey& pathKey, const CDelayInfo& info)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_DelayInfos.find(pathKey);
    const bool referenced = it != m_DelayInfos.end() && it->m_RefCount > 0;
    if (it == m_DelayInfos.end()) {
        CDelayInfo stored = info;
        stored.m_RefCount = 0;
        it = m_DelayInfos.insert(pathKey, stored);
    }
    ++it->m_RefCount;
    if (referenced && it->m_IsDirectory == info.m_IsDirectory && it->m_Message == info.m_Message)
        return true;
    it->m_IsDirectory = info.m_IsDirectory;
    it->m_Message = info.m_Message;
    emit m_Manager->fileDelayed(m_SpaceID, pathKey.getPath(), pathKey.getName(), info.m_IsDirectory,
                                pathKey.isTrashed(), CDelayedEventManager::FDT_Delayed);
    return true;
}

bool CDelayedEventManagerPrivate::derefDelayInfo(const CPathKey& pathKey)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_DelayInfos.find(pathKey);
    if (it == m_DelayInfos.end()) {
        klPrintAssert("m_DelayInfos.contains(pathKey)", __FILE__, __LINE__);
        return false;
    }
    const int before = it->m_RefCount;
    if (it->m_RefCount > 0)
        --it->m_RefCount;
    if (it->m_RefCount == 0) {
        const bool isDirectory = it->m_IsDirectory;
        m_DelayInfos.erase(it);
        if (before == 1) {
            emit m_Manager->fileUndelayed(m_SpaceID, pathKey.getPath(), pathKey.getName(), isDirectory,
                                          pathKey.isTrashed(), CDelayedEventManager::FDT_Delayed);
        }
    }
    return true;
}

bool CDelayedEventManagerPrivate::updateDelayInfo(const CPathKey& pathKey, const CDelayInfo& info)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_DelayInfos.find(pathKey);
    if (it == m_DelayInfos.end()) {
        klPrintAssert("m_DelayInfos.contains(pathKey)", __FILE__, __LINE__);
        return false;
    }
    if (it->m_IsDirectory == info.m_IsDirectory && it->m_Message == info.m_Message)
        return true;
    it->m_IsDirectory = info.m_IsDirectory;
    it->m_Message = info.m_Message;
    emit m_Manager->fileDelayed(m_SpaceID, pathKey.getPath(), pathKey.getName(), info.m_IsDirectory,
                                pathKey.isTrashed(), CDelayedEventManager::FDT_Delayed);
    return true;
}

bool CDelayedEventManagerPrivate::updateGlobalIDGroup(const QByteArray& globalID, const CPathKey& pathKey,
                                                      const CDelayInfo& info)
{
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_GlobalIDGroups.find(globalID);
    if (it == m_GlobalIDGroups.end()) {
        klPrintAssert("m_GlobalIDGroups.contains(globalID)", __FILE__, __LINE__);
        return false;
    }
    if (it->m_PathKey == pathKey)
        return updateDelayInfo(pathKey, info);
    // The file is elsewhere now: its delay follows it.
    const CPathKey old = it->m_PathKey;
    bool ok = derefDelayInfo(old);
    if (ok)
        ok = refDelayInfo(pathKey, info);
    it->m_PathKey = pathKey;
    return ok;
}

bool CDelayedEventManagerPrivate::addVersionLookUp(const QByteArray& versionGlobalID, const QByteArray& fileGlobalID)
{
    if (versionGlobalID.isEmpty() || fileGlobalID.isEmpty()) {
        klPrintAssert("!versionGlobalID.isEmpty() && !fileGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!m_VersionLookUps.contains(versionGlobalID))
        m_VersionLookUps.insert(versionGlobalID, fileGlobalID);
    return true;
}

bool CDelayedEventManagerPrivate::addVersionLookUps(const QHash<QByteArray, QByteArray>& lookUps)
{
    bool result = true;
    for (auto it = lookUps.constBegin(); it != lookUps.constEnd(); ++it) {
        if (!addVersionLookUp(it.key(), it.value()))
            result = false;
    }
    return result;
}

void CDelayedEventManagerPrivate::removeVersionLookUp(const QByteArray& fileGlobalID)
{
    if (fileGlobalID.isEmpty()) {
        klPrintAssert("!fileGlobalID.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (m_GlobalIDGroups.contains(fileGlobalID)) {
        klPrintAssert("!m_GlobalIDGroups.contains(fileGlobalID)", __FILE__, __LINE__);
        return;
    }
    for (auto it = m_VersionLookUps.begin(); it != m_VersionLookUps.end();) {
        if (it.value() == fileGlobalID)
            it = m_VersionLookUps.erase(it);
        else
            ++it;
    }
}

bool CDelayedEventManagerPrivate::refGlobalIDGroup(const QByteArray& globalID, const CGlobalIDGroup& group,
                                                   const CDelayInfo& info)
{
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!group.isValid()) {
        klPrintAssert("group.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_GlobalIDGroups.find(globalID);
    if (it == m_GlobalIDGroups.end())
        it = m_GlobalIDGroups.insert(globalID, group);
    ++it->m_RefCount;
    if (!m_GroupGlobalIDs.contains(it->m_GroupID))
        m_GroupGlobalIDs.insert(it->m_GroupID, globalID);
    const bool ok = refDelayInfo(it->m_PathKey, info);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

bool CDelayedEventManagerPrivate::refGlobalIDGroups(const QHash<QByteArray, CGlobalIDGroup>& groups,
                                                    const QHash<QByteArray, QByteArray>& lookUps,
                                                    const CDelayInfo& info)
{
    bool result = true;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!refGlobalIDGroup(it.key(), it.value(), info))
            result = false;
    }
    if (result)
        result = addVersionLookUps(lookUps);
    return result;
}

bool CDelayedEventManagerPrivate::derefGlobalIDGroup(const QByteArray& globalID)
{
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_GlobalIDGroups.find(globalID);
    if (it == m_GlobalIDGroups.end()) {
        klPrintAssert("m_GlobalIDGroups.contains(globalID)", __FILE__, __LINE__);
        return false;
    }
    if (it->m_RefCount > 0)
        --it->m_RefCount;
    const bool ok = derefDelayInfo(it->m_PathKey);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    if (it->m_RefCount == 0) {
        const unsigned int groupID = it->m_GroupID;
        m_GlobalIDGroups.erase(it);
        m_GroupGlobalIDs.remove(groupID);
        removeVersionLookUp(globalID);
    }
    return ok;
}

bool CDelayedEventManagerPrivate::refPathGroup(const CPathKey& pathKey, const CPathGroup& group,
                                               const CDelayInfo& info)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!group.isValid()) {
        klPrintAssert("group.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_PathGroups.find(pathKey);
    if (it == m_PathGroups.end())
        it = m_PathGroups.insert(pathKey, group);
    ++it->m_RefCount;
    if (!m_GroupPathKeys.contains(it->m_GroupID))
        m_GroupPathKeys.insert(it->m_GroupID, pathKey);
    const bool ok = refDelayInfo(pathKey, info);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

bool CDelayedEventManagerPrivate::refPathGroups(const QHash<CPathKey, CPathGroup>& groups, const CDelayInfo& info)
{
    bool result = true;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!refPathGroup(it.key(), it.value(), info))
            result = false;
    }
    return result;
}

bool CDelayedEventManagerPrivate::derefPathGroup(const CPathKey& pathKey)
{
    if (!pathKey.isValid()) {
        klPrintAssert("pathKey.isValid()", __FILE__, __LINE__);
        return false;
    }
    auto it = m_PathGroups.find(pathKey);
    if (it == m_PathGroups.end()) {
        klPrintAssert("m_PathGroups.contains(pathKey)", __FILE__, __LINE__);
        return false;
    }
    if (it->m_RefCount > 0)
        --it->m_RefCount;
    const bool ok = derefDelayInfo(pathKey);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    if (it->m_RefCount == 0) {
        m_GroupPathKeys.remove(it->m_GroupID);
        m_PathGroups.erase(it);
    }
    return ok;
}

bool CDelayedEventManagerPrivate::derefDelayGroups(const QList<unsigned int>& groupIDs)
{
    bool result = true;
    for (const unsigned int groupID : groupIDs) {
        if (m_GroupGlobalIDs.contains(groupID)) {
            if (!derefGlobalIDGroup(m_GroupGlobalIDs.value(groupID))) {
                KL_CRITICAL << "";
                result = false;
            }
        } else if (m_GroupPathKeys.contains(groupID)) {
            if (!derefPathGroup(m_GroupPathKeys.value(groupID))) {
                KL_CRITICAL << "";
                result = false;
            }
        } else {
            klPrintAssert("false", __FILE__, __LINE__);
            result = false;
        }
    }
    return result;
}
