#include "api/CApiReplyCache.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"

#include <QMutexLocker>
#include <QObject>

#include <algorithm>

KL_DEFINE_PLAIN_SINGLETON(CApiReplyCache, klApiReplyCache)

namespace {

bool replyCacheListsFolder(const CApiReplyCache::CScope& scope, const QString& folder)
{
    if (scope.m_Recursive)
        return folder.startsWith(scope.m_Folder, Qt::CaseInsensitive);
    return folder.compare(scope.m_Folder, Qt::CaseInsensitive) == 0;
}

} // namespace

CApiReplyCache* CApiReplyCache::current()
{
    return isDestroyed() ? nullptr : instance();
}

CApiReplyCache::CApiReplyCache()
    : m_Receiver(std::make_unique<QObject>())
{
    CGuiItemCache::addObserver(this);
}

CApiReplyCache::~CApiReplyCache()
{
    CGuiItemCache::removeObserver(this);
}

QString CApiReplyCache::folderForm(const QString& path)
{
    QString form = path;
    if (!form.startsWith(QLatin1Char('/')))
        form.prepend(QLatin1Char('/'));
    if (!form.endsWith(QLatin1Char('/')))
        form.append(QLatin1Char('/'));
    return form;
}

quint64 CApiReplyCache::changeCount() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Changes;
}

bool CApiReplyCache::find(const QString& key, QByteArray* text)
{
    QList<quint32> spaceIDs;
    QList<QWeakPointer<CSpace>> spaces;
    QByteArray found;
    {
        QMutexLocker lock(&m_Mutex);
        followSwitchBoard();
        const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(),
                                        [&key](const CEntry& candidate) { return candidate.m_Key == key; });
        if (entry == m_Entries.end())
            return false;
        m_Entries.splice(m_Entries.begin(), m_Entries, entry);
        spaceIDs = entry->m_Scope.m_SpaceIDs;
        spaces = entry->m_Scope.m_Spaces;
        found = entry->m_Text;
        if (entry->m_Day != QDate::currentDate())
            spaces.clear();
    }
    // The manager is asked without the mutex: its own lock may be held by a
    // writer that reports a change here.
    const QList<QSharedPointer<CSpace>> now = spacesNow(spaceIDs);
    bool same = now.size() == spaces.size();
    for (int i = 0; same && i < now.size(); ++i)
        same = now.at(i) && spaces.at(i).toStrongRef() == now.at(i);
    if (!same) {
        QMutexLocker lock(&m_Mutex);
        dropWhere([&key](const CEntry& entry) { return entry.m_Key == key; });
        return false;
    }
    *text = found;
    return true;
}

void CApiReplyCache::store(const QString& key, CScope scope, const QByteArray& text, quint64 countAtStart)
{
    std::sort(scope.m_SpaceIDs.begin(), scope.m_SpaceIDs.end());
    scope.m_Folder = folderForm(scope.m_Folder);
    scope.m_Spaces.clear();
    for (const QSharedPointer<CSpace>& space : spacesNow(scope.m_SpaceIDs)) {
        if (!space)
            return;
        scope.m_Spaces.append(space.toWeakRef());
    }
    QMutexLocker lock(&m_Mutex);
    followSwitchBoard();
    // Unheard changes, or changes during the making that may alter it: the
    // reply may already be out of date.
    if (!m_Board || text.size() > c_MaxBytes || countAtStart > m_Changes ||
        m_Changes - countAtStart > quint64(m_Log.size()))
        return;
    for (auto change = m_Log.end() - int(m_Changes - countAtStart); change != m_Log.end(); ++change) {
        if (drops(*change, scope))
            return;
    }
    dropWhere([&key](const CEntry& entry) { return entry.m_Key == key; });
    m_Entries.push_front(CEntry{key, std::move(scope), text, QByteArray(), QDate::currentDate()});
    m_Bytes += text.size();
    trim();
}

void CApiReplyCache::trim()
{
    while (int(m_Entries.size()) > c_MaxReplies || m_Bytes > c_MaxBytes) {
        m_Bytes -= m_Entries.back().bytes();
        m_Entries.pop_back();
    }
}

QByteArray CApiReplyCache::compressed(const QByteArray& text, QByteArray (*make)(const QByteArray&))
{
    // A kept text is shared, never copied, on its way to the writer: the
    // same bytes at the same place are that reply.
    const auto keptText = [&text](const CEntry& entry) {
        return entry.m_Text.constData() == text.constData() && entry.m_Text.size() == text.size();
    };
    {
        QMutexLocker lock(&m_Mutex);
        const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), keptText);
        if (entry == m_Entries.end())
            return make(text);
        if (!entry->m_Compressed.isEmpty())
            return entry->m_Compressed;
    }
    const QByteArray made = make(text);
    QMutexLocker lock(&m_Mutex);
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), keptText);
    if (entry != m_Entries.end() && entry->m_Compressed.isEmpty() && !made.isEmpty()) {
        entry->m_Compressed = made;
        m_Bytes += made.size();
        trim();
    }
    return made;
}

QList<QSharedPointer<CSpace>> CApiReplyCache::spacesNow(const QList<quint32>& spaceIDs)
{
    CSpaceManager* manager = CKernel::sSpaceManager();
    QList<QSharedPointer<CSpace>> spaces;
    for (quint32 id : spaceIDs)
        spaces.append(manager ? manager->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__)
                              : QSharedPointer<CSpace>());
    return spaces;
}

QVariant CApiReplyCache::keep(const QString& key, CScope scope, const QVariant& value, quint64 countAtStart)
{
    bool ok = false;
    const QByteArray text = CJson::serialize(value, &ok);
    if (!ok)
        return value;
    store(key, std::move(scope), text, countAtStart);
    return QVariant::fromValue(CJsonText{text});
}

CApiReplyCache::CScope CApiReplyCache::scopeOf(const QList<CDBFile>& files, const QList<quint32>& spaceIDs,
                                               const QString& folder, bool recursive)
{
    CScope scope;
    scope.m_SpaceIDs = spaceIDs;
    scope.m_Folder = folder;
    scope.m_Recursive = recursive;
    scope.m_FileIDs.reserve(files.size());
    for (const CDBFile& file : files) {
        scope.m_FileIDs.insert(file.getID());
        if (file.isDirectory())
            continue;
        // The entry shows the version in the local folder, else the current
        // one, else the newest.
        const quint32 inFileSystem = file.getCurrentVersionIDInFS();
        const quint32 current = file.getCurrentVersionID();
        if (inFileSystem != 0)
            scope.m_VersionIDs.insert(inFileSystem);
        if (current != 0)
            scope.m_VersionIDs.insert(current);
        if (inFileSystem == 0 && current == 0)
            scope.m_ShowsNewestVersions = true;
    }
    return scope;
}

void CApiReplyCache::clear()
{
    heard(CChange());
}

bool CApiReplyCache::drops(const CChange& change, const CScope& scope)
{
    const bool inSpace = scope.m_SpaceIDs.contains(change.m_SpaceID);
    switch (change.m_Kind) {
    case CChange::File:
        // Listed before (moved or deleted since) or listed now (new or moved
        // in).
        return inSpace && (scope.m_FileIDs.contains(change.m_ID) || replyCacheListsFolder(scope, change.m_Folder));
    case CChange::Version:
        return inSpace && scope.m_FileIDs.contains(change.m_ID);
    case CChange::VersionID:
        return scope.m_ShowsNewestVersions || scope.m_VersionIDs.contains(change.m_ID);
    case CChange::Space:
        return inSpace;
    case CChange::All:
        return true;
    }
    return true;
}

void CApiReplyCache::heard(const CChange& change)
{
    QMutexLocker lock(&m_Mutex);
    ++m_Changes;
    m_Log.push_back(change);
    if (int(m_Log.size()) > c_LogSize)
        m_Log.pop_front();
    dropWhere([&change](const CEntry& entry) { return drops(change, entry.m_Scope); });
}

template <class Test>
void CApiReplyCache::dropWhere(Test test)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (test(*it)) {
            m_Bytes -= it->bytes();
            it = m_Entries.erase(it);
        } else {
            ++it;
        }
    }
}

void CApiReplyCache::fileChanged(const CDBFile& file)
{
    const quint32 spaceID = file.getSpaceID();
    if (spaceID == 0) {
        clear();
        return;
    }
    // A folder's rename, move or trash also changes everything below it,
    // whose rows may be rewritten without a report for each.
    if (file.isDirectory()) {
        spaceChanged(spaceID);
        return;
    }
    CChange change;
    change.m_Kind = CChange::File;
    change.m_SpaceID = spaceID;
    change.m_ID = file.getID();
    change.m_Folder = folderForm(file.getPath());
    heard(change);
}

void CApiReplyCache::fileIDChanged(unsigned int)
{
    // A file known by its ID alone may now lie in any listed folder.
    clear();
}

void CApiReplyCache::versionChanged(const CDBVersion& version)
{
    if (version.getSpaceID() == 0 || version.getFileID() == 0) {
        clear();
        return;
    }
    CChange change;
    change.m_Kind = CChange::Version;
    change.m_SpaceID = version.getSpaceID();
    change.m_ID = version.getFileID();
    heard(change);
}

void CApiReplyCache::versionIDChanged(unsigned int versionID)
{
    CChange change;
    change.m_Kind = CChange::VersionID;
    change.m_ID = versionID;
    heard(change);
}

void CApiReplyCache::spaceChanged(unsigned int spaceID)
{
    if (spaceID == 0) {
        clear();
        return;
    }
    CChange change;
    change.m_Kind = CChange::Space;
    change.m_SpaceID = spaceID;
    heard(change);
}

void CApiReplyCache::fileInSpaceChanged(quint32 spaceID, quint32)
{
    // Comments and publications change what a file search with those
    // filters finds, not only the file's entry: the whole Space goes.
    spaceChanged(spaceID);
}

void CApiReplyCache::followSwitchBoard()
{
    if (m_Board || !CSwitchBoard::exists() || CSwitchBoard::isDestroyed())
        return;
    CSwitchBoard* board = CSwitchBoard::instance();
    QObject* receiver = m_Receiver.get();
    const Qt::ConnectionType direct = Qt::DirectConnection;
    bool ok = true;
    const auto space = [this](quint32 spaceID) { spaceChanged(spaceID); };
    const auto all = [this]() { clear(); };

    // Rows of files and versions (their writers also report them to the
    // item cache, at once).
    ok = QObject::connect(board, &CSwitchBoard::fileEntryChanged, receiver,
                          [this](const CDBFile& file) { fileChanged(file); }, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::filePurged, receiver,
                          [this](const CDBFile& file, const CPath&) { fileChanged(file); }, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::fileUnpurged, receiver,
                          [this](const CDBFile& file, const CPath&) { fileChanged(file); }, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::newFileVersionReceived, receiver,
                          [this](const CDBFile& file, const CDBVersion& version) {
                              fileChanged(file);
                              versionChanged(version);
                          },
                          direct) && ok;
    for (auto signal : {&CSwitchBoard::versionEntryChanged, &CSwitchBoard::versionArchivedChanged,
                        &CSwitchBoard::versionOfflineArchivedChanged})
        ok = QObject::connect(board, signal, receiver, [this](const CDBVersion& version) { versionChanged(version); },
                              direct) && ok;

    // What an entry shows beside its rows: read marks, comments,
    // publications, inboxes, soft locks.
    ok = QObject::connect(board, &CSwitchBoard::readConfirmationsChanged, receiver,
                          [this](quint32 spaceID, const CVersionIDList&) { spaceChanged(spaceID); }, direct) && ok;
    for (auto signal : {&CSwitchBoard::fileVersionCommented, &CSwitchBoard::fileVersionUncommented})
        ok = QObject::connect(board, signal, receiver,
                              [this](quint32 spaceID, quint32 fileID, quint32, quint32) {
                                  fileInSpaceChanged(spaceID, fileID);
                              },
                              direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::fileCommentsDeleted, receiver,
                          [this](quint32 spaceID, quint32 fileID) { fileInSpaceChanged(spaceID, fileID); }, direct) &&
         ok;
    ok = QObject::connect(board, &CSwitchBoard::fileVersionUnpublished, receiver,
                          [this](quint32 spaceID, quint32 fileID, quint32) { fileInSpaceChanged(spaceID, fileID); },
                          direct) && ok;
    for (auto signal : {&CSwitchBoard::fileVersionPublished, &CSwitchBoard::fileVersionPublishMetaChanged})
        ok = QObject::connect(board, signal, receiver,
                              [this](const CDBPublishedVersion& published) {
                                  fileInSpaceChanged(published.getSpaceID(), published.getFileID());
                              },
                              direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::inboxEntryChanged, receiver,
                          [this](const CDBInbox& inbox, const CDBFile&) { spaceChanged(inbox.getSpaceID()); },
                          direct) && ok;
    for (auto signal : {&CSwitchBoard::softLockSet, &CSwitchBoard::softLockRemoved})
        ok = QObject::connect(board, signal, receiver,
                              [this](quint32 spaceID, const CSoftLock&) { spaceChanged(spaceID); }, direct) &&
             ok;

    // The Space itself (settings, phase, snapshots) and its members' names.
    for (auto signal : {&CSwitchBoard::doSpaceAdded, &CSwitchBoard::doSpaceModified, &CSwitchBoard::doSpaceDeleted,
                        &CSwitchBoard::doSpaceDeletedOnServer, &CSwitchBoard::spaceMetaDataChanged,
                        &CSwitchBoard::trashContentChanged, &CSwitchBoard::pointInTimeRecoverySnapshotsChanged})
        ok = QObject::connect(board, signal, receiver, space, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::virtualSpaceChanged, receiver,
                          [this](quint32 spaceID, bool) { spaceChanged(spaceID); }, direct) && ok;
    for (auto signal : {&CSwitchBoard::doUserAdded, &CSwitchBoard::doUserModified, &CSwitchBoard::doUserRemoved})
        ok = QObject::connect(board, signal, receiver, [this](quint32 spaceID, quint32) { spaceChanged(spaceID); },
                              direct) && ok;

    // What every entry depends on: settings (the language too), the
    // account, the address book, the server's abilities and the clock.
    for (auto signal : {&CSwitchBoard::spaceSettingsChanged, &CSwitchBoard::hostInfoChanged,
                        &CSwitchBoard::doProfileChanged, &CSwitchBoard::doRegistrationChanged,
                        &CSwitchBoard::doRegistrationStatusChanged, &CSwitchBoard::settingsReset,
                        &CSwitchBoard::timeZoneChanged, &CSwitchBoard::systemTimeChanged,
                        &CSwitchBoard::doSpaceManagerInitialized})
        ok = QObject::connect(board, signal, receiver, all, direct) && ok;
    for (auto signal : {&CSwitchBoard::doAddressAdded, &CSwitchBoard::doAddressUpdated})
        ok = QObject::connect(board, signal, receiver, [this](quint32) { clear(); }, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::settingChanged, receiver, [this](int) { clear(); }, direct) && ok;
    ok = QObject::connect(board, &CSwitchBoard::currentDateChanged, receiver, [this](const QDate&) { clear(); },
                          direct) && ok;
    if (!ok) {
        // Without every notification no reply may be kept.
        QObject::disconnect(board, nullptr, receiver, nullptr);
        return;
    }
    m_Board = board;
}
