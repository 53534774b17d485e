#include "api/CServerSideEvents.h"

#include "api/CApiResponse.h"
#include "api/CBasicAuthorizationWatch.h"
#include "api/CHttpApi.h"
#include "api/CJsonApi.h"
#include "api/CRequestDecoders.h"
#include "api/CServerSideEventHub.h"
#include "api/CWebSessions.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpaceManager.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"

#include <QUrlQuery>

namespace {

QSharedPointer<CSpace> sseSpaceWithoutLock(quint32 spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
}

// The phases in which a Space's files are shown to the local programs.
bool sseShownPhase(const QSharedPointer<CSpace>& space)
{
    const CSpace::Phase phase = space->getPhase();
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS ||
           phase == CSpace::P_PIT_RECOVERED;
}

bool sseShownVirtualSpace(quint32 spaceId)
{
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(spaceId);
    return space && space->isVirtualSpace() && sseShownPhase(space);
}

QList<quint32> sseActiveSpacesInFs()
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces ? spaces->getActiveSpacesInFs() : QList<quint32>();
}

CDBFile sseCachedFile(quint32 fileId)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    return cache ? cache->getFile(fileId, true) : CDBFile();
}

CDBVersion sseRecentVersion(const CDBFile& file)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    return cache ? cache->getRecentVersion(file, true) : CDBVersion();
}

unsigned int ssePermissions(const CDBFile& file)
{
    return permissionsToMode(file.getPermissions() & QFlags<QFileDevice::Permission>(0x7077));
}

// The overlay of a file whose version changed: conflicts, a version
// without number, a soft lock, read confirmations, then the file's state.
int sseVersionOverlay(const CDBVersion& version)
{
    const CDBFile file = sseCachedFile(version.getFileID());
    const bool stale = file.getCurrentVersionID() != file.getCurrentVersionIDInFS();
    const int staleOverlay = stale && isDownloading(file) ? KL_OVERLAY_DOWNLOAD : KL_OVERLAY_OLD;
    if (file.hasVersionConflict() || file.hasNameConflict())
        return KL_OVERLAY_WARNNING;
    if (version.getVersionNo() == 0)
        return KL_OVERLAY_UNSYNCED;
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(file.getSpaceID());
    if (space && space->isZODa3Compatible() && !file.isDirectory()) {
        const CSoftLock lock = space->getFileLock(file.getGlobalID());
        if (lock.fileGlobalId() == file.getGlobalID())
            return stale ? staleOverlay : KL_OVERLAY_LOCKED;
    }
    if (space && space->isReadConfirmationEnabled()) {
        const CDBVersion recent = sseRecentVersion(file);
        if (stale)
            return staleOverlay;
        if (recent.isValid() && recent.getOpenTimeDouble() == 0.0)
            return KL_OVERLAY_READCONF;
    }
    if (stale)
        return staleOverlay;
    CGuiVersionStatusCache* status = CGuiVersionStatusCache::instance();
    const bool published = status && status->isVersionPublished(file.getSpaceID(), file.getID(),
                                                                 file.getCurrentVersionIDInFS());
    return published ? KL_OVERLAY_PUBLISHED : KL_OVERLAY_SYNCED;
}

} // namespace

CServerSideEvents::CServerSideEvents(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CHttpResponse(request, response, api)
{
    if (response && !connect(response, &QObject::destroyed, this, &QObject::deleteLater))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (refuseUnlessAllowed())
        return;
    const QString events = request ? QUrlQuery(request->url()).queryItemValue(QStringLiteral("events"),
                                                                               QUrl::FullyEncoded)
                                   : QString();
    m_Group = groupOf(decodeUtf8XWwwFormUrlencoded(events));
    startStream();
    m_Hub = api ? api->eventHub() : nullptr;
    if (m_Hub)
        m_Hub->add(this);
    else
        klPrintAssert("m_Hub", __FILE__, __LINE__);
}

CServerSideEvents::~CServerSideEvents()
{
    if (m_Hub)
        m_Hub->remove(this);
}

CServerSideEvents::Group CServerSideEvents::groupOf(const QString& events)
{
    if (events == QLatin1String("menu"))
        return MenuGroup;
    if (events == QLatin1String("overlay"))
        return OverlayGroup;
    if (events == QLatin1String("FuseFileSystem"))
        return FuseGroup;
    return DefaultGroup;
}

bool CServerSideEvents::refuseUnlessAllowed()
{
    if (!m_Response)
        return true;
    // A page elsewhere must not follow the user's files through the
    // browser's credentials.
    const QByteArray origin = requestHeader(QByteArrayLiteral("origin"));
    if (!origin.trimmed().isEmpty() && !(m_Api && m_Api->isOwnOrigin(origin))) {
        m_Refused = true;
        generateReply(403, QByteArrayLiteral("Forbidden"));
        return true;
    }
    CWebSessions* sessions = CWebSessions::instance();
    // Read before the check: a session that ends meanwhile makes the next
    // frame check again.
    const quint64 ends = sessions ? sessions->endCount() : 0;
    CBasicAuthorizationWatch* watch = CBasicAuthorizationWatch::instance();
    if (watch)
        m_BasicStamp = watch->stamp();
    if (validateSession(QStringLiteral("api"), true)) {
        // The local programs may bring a cookie too; their authorization
        // does not end with it.
        if (!hasValidAuthorizationHeader()) {
            m_SessionCookie = QString::fromUtf8(requestHeader(QByteArrayLiteral("cookie")));
            m_SessionEnds = ends;
            m_SessionUntil = sessions->currentSession(m_SessionCookie).aliveUntil();
        }
        return false;
    }
    if (hasValidAuthorizationHeader())
        return false;
    m_Refused = true;
    const CApiResponse::ApiError error = CApiResponse::MissingSession;
    QVariantMap reply;
    reply.insert(QStringLiteral("result"), false);
    reply.insert(QStringLiteral("error"), int(error));
    reply.insert(QStringLiteral("error_message"), CApiResponse::getDefaultMessage(error));
    reply.insert(QStringLiteral("status_code"), CApiResponse::errorToStatusCode(error));
    m_Response->setStatusCode(int(CApiResponse::errorToStatusCode(error)));
    noCache();
    setNoSniff();
    addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
    m_Response->write(CJson::serialize(reply));
    return true;
}

void CServerSideEvents::onEnd()
{
    // The stream goes on after the request; only a refusal ends with it.
    if (m_Refused)
        CHttpResponse::onEnd();
}

void CServerSideEvents::startStream()
{
    m_Response->setStatusCode(200);
    // A client that stops reading is dropped before its frames pile up.
    m_Response->setStreaming(true);
    addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/event-stream; charset=utf-8"));
    addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    m_Response->write(QByteArray());

    switch (m_Group) {
    case MenuGroup:
        for (const quint32 spaceId : sseActiveSpacesInFs())
            onSpaceAdded(spaceId);
        break;
    case OverlayGroup: {
        const QList<quint32> spaces = sseActiveSpacesInFs();
        for (const quint32 spaceId : spaces)
            onSpaceAdded(spaceId);
        CGuiItemCache* cache = CGuiItemCache::instance();
        if (spaces.isEmpty() || !cache)
            break;
        const QList<unsigned int> ids(spaces.begin(), spaces.end());
        const QList<CDBFile> files = cache->listFilesWithUnconfirmedVersionsOrDelayedUploads(
            ids, QStringLiteral("/"), QString(), CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleNotTrashed, true),
            true, false);
        for (const CDBFile& file : files) {
            QVariantMap map = getFileOverlayFromFile(file);
            printEvent(QByteArrayLiteral("OverlayFileSyncingState"), map);
        }
        break;
    }
    case FuseGroup:
        for (const quint32 spaceId : sseActiveSpacesInFs())
            onSpaceAddedForFuse(spaceId);
        break;
    case DefaultGroup:
        break;
    }
}

QByteArray CServerSideEvents::eventFrame(const QByteArray& event, QVariantMap& map)
{
    map.insert(QStringLiteral("event"), QString::fromLatin1(event));
    return QByteArrayLiteral("data: ") + CJson::serialize(map) + QByteArrayLiteral("\n\n");
}

void CServerSideEvents::printEvent(const QByteArray& event, QVariantMap& map)
{
    if (m_Capture)
        m_Capture->append(eventFrame(event, map));
    else if (mayWrite())
        m_Response->write(eventFrame(event, map));
}

void CServerSideEvents::writeFrames(const QByteArray& frames)
{
    if (mayWrite())
        m_Response->write(frames);
}

bool CServerSideEvents::mayWrite()
{
    if (!m_Response || m_SessionEnded)
        return false;
    if (m_SessionCookie.isEmpty())
        return basicAuthorizationHolds();
    CWebSessions* sessions = CWebSessions::instance();
    if (sessions) {
        const quint64 ends = sessions->endCount();
        if (ends == m_SessionEnds && m_SessionUntil.isValid() && sessions->now() <= m_SessionUntil)
            return true;
        // Checked without renewing it: a stream does not keep its page's
        // login alive.
        if (sessions->validateSession(m_SessionCookie, QStringLiteral("api"), true, false).first) {
            m_SessionEnds = ends;
            m_SessionUntil = sessions->currentSession(m_SessionCookie).aliveUntil();
            return true;
        }
    }
    // The stream leaves the hub when its response goes; until then nothing
    // is written to it.
    m_SessionEnded = true;
    KL_INFO << "Event stream closed: its session has ended";
    m_Response->end();
    return false;
}

bool CServerSideEvents::basicAuthorizationHolds()
{
    const CBasicAuthorizationWatch* watch = CBasicAuthorizationWatch::instance();
    if (watch && watch->holds(m_BasicStamp))
        return true;
    // Whoever held the old password reads nothing more.
    m_SessionEnded = true;
    KL_INFO << "Event stream closed: the password that authorized it no longer stands";
    m_Response->end();
    return false;
}

void CServerSideEvents::setPathAndSpaceID(quint32 spaceId, const CPath& path, QVariantMap& map)
{
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(spaceId);
    if (!space) {
        KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
        return;
    }
    map.insert(QStringLiteral("spaceId"), spaceId);
    map.insert(QStringLiteral("path"), CPath(space->getSpaceRoot()).append(path).toNative(false));
}

void CServerSideEvents::setPathAndFileID(quint32 fileId, QVariantMap& map)
{
    const CDBFile file = sseCachedFile(fileId);
    if (!file.isValid()) {
        // A file deleted for good since the event was queued: ordinary.
        KL_INFO << "no file for the event, deleted meanwhile:" << fileId;
        return;
    }
    map.insert(QStringLiteral("fileId"), fileId);
    setPathAndSpaceID(file.getSpaceID(), CPath(file.getPath()), map);
}

void CServerSideEvents::sendSpaceEvent(const QByteArray& event, quint32 spaceId)
{
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), spaceId);
    printEvent(event, map);
}

void CServerSideEvents::sendVersionEvent(const QByteArray& event, quint32 versionId, quint32 fileId)
{
    QVariantMap map;
    map.insert(QStringLiteral("versionId"), versionId);
    setPathAndFileID(fileId, map);
    printEvent(event, map);
}

void CServerSideEvents::onFileEntryChanged(CDBFile file)
{
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(file.getSpaceID());
    if (!space || !sseShownPhase(space))
        return;
    QVariantMap map = fileToFileStateVariantM(file);
    setPathAndSpaceID(file.getSpaceID(), CPath(file.getPath()), map);
    printEvent(QByteArrayLiteral("FileEntryChanged"), map);
}

void CServerSideEvents::onVersionEntryChanged(CDBVersion version)
{
    sendVersionEvent(QByteArrayLiteral("VersionEntryChanged"), version.getID(), version.getFileID());
}

void CServerSideEvents::onFileEntryChangedForOverlays(CDBFile file)
{
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(file.getSpaceID());
    if (!space || !sseShownPhase(space))
        return;
    QVariantMap map = getFileOverlayFromFile(file);
    printEvent(QByteArrayLiteral("OverlayUpdate"), map);
}

void CServerSideEvents::onVersionEntryChangedForOverlays(CDBVersion version)
{
    const CDBFile file = sseCachedFile(version.getFileID());
    QVariantMap map;
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("path"), file.getPath());
    map.insert(QStringLiteral("spaceId"), file.getSpaceID());
    map.insert(QStringLiteral("fileId"), file.getID());
    map.insert(QStringLiteral("isDir"), file.isDirectory());
    map.insert(QStringLiteral("overlay"), sseVersionOverlay(version));
    printEvent(QByteArrayLiteral("OverlayVersionUpdate"), map);
}

void CServerSideEvents::onReadConfirmationsChangedForOverlays(quint32, CVersionIDList versionIds)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (versionIds.isEmpty() || !cache)
        return;
    const QList<unsigned int> ids(versionIds.begin(), versionIds.end());
    for (const CDBVersion& version : cache->getVersionsByIdList(ids))
        onVersionEntryChangedForOverlays(version);
}

void CServerSideEvents::onFileEntryChangedForFuse(CDBFile received)
{
    if (!sseShownVirtualSpace(received.getSpaceID()))
        return;
    const CDBFile file = sseCachedFile(received.getID());
    if (!file.isValid()) {
        KL_CRITICAL << "Event: onFileEntryChangedForFuse file ID not found: " << received.getName();
        return;
    }
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), file.getSpaceID());
    map.insert(QStringLiteral("fileId"), file.getID());
    map.insert(QStringLiteral("isDir"), file.isDirectory());
    map.insert(QStringLiteral("isTrashed"), file.isTrashed());
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("path"), file.getPath());
    if (file.isTrashed()) {
        // A trashed folder with a live twin at its place is still there for
        // the mount.
        if (file.isDirectory()) {
            CGuiItemCache* cache = CGuiItemCache::instance();
            const CSpacePathKey key(file.getSpaceID(), CPath(file.getPath()), CPath(file.getName()), false);
            if (cache && !cache->getFiles(key).isEmpty()) {
                KL_CRITICAL << "Event: onFileEntryChangedForFuse the folder was not trashed: " << file.getName();
                return;
            }
        }
        printEvent(QByteArrayLiteral("FileDeleted"), map);
        return;
    }
    map.insert(QStringLiteral("isVisible"), file.isVisible());
    map.insert(QStringLiteral("isVirtual"), file.isVirtual());
    map.insert(QStringLiteral("permissions"), ssePermissions(file));
    const CDBVersion recent = file.isDirectory() ? CDBVersion() : sseRecentVersion(file);
    if (recent.isValid()) {
        map.insert(QStringLiteral("creationDate"), recent.getCreateTimeDouble());
        map.insert(QStringLiteral("size"), recent.getSize());
        map.insert(QStringLiteral("isCached"), file.isOfflineAvailable());
    } else {
        map.insert(QStringLiteral("creationDate"), file.getCreateTimeDouble());
        map.insert(QStringLiteral("size"), 0);
        map.insert(QStringLiteral("isCached"), false);
    }
    printEvent(QByteArrayLiteral("FileChanged"), map);
}

void CServerSideEvents::onMountFileSystemChanged(bool mounted)
{
    QVariantMap map;
    map.insert(QStringLiteral("mounted"), mounted);
    printEvent(QByteArrayLiteral("MountFileSystemChanged"), map);
}

void CServerSideEvents::onVirtualSpaceChanged(quint32 spaceId, bool isVirtual)
{
    if (isVirtual)
        onSpaceAdded(spaceId);
    else
        onSpaceDeleted(spaceId);
}

void CServerSideEvents::onFuseStarted()
{
    QVariantMap map = boolToVariant(true);
    printEvent(QByteArrayLiteral("FuseStarted"), map);
}

void CServerSideEvents::onSettingChangedForFuse(int id)
{
    if (id != CSetting::FuseFilesystemLoggingLevel && id != CSetting::FuseFilesystemDownlodTimeout &&
        id != CSetting::FuseFilesystemAutoDelete && id != CSetting::FuseFilesystemAutoDeleteEnabled)
        return;
    const CSettings* settings = CKernel::sSettings();
    QVariantMap map;
    map.insert(QStringLiteral("loggingLevel"), settings->getSettingAsInt(CSetting::FuseFilesystemLoggingLevel));
    map.insert(QStringLiteral("downloadTimeout"), settings->getSettingAsInt(CSetting::FuseFilesystemDownlodTimeout));
    map.insert(QStringLiteral("autoDelete"), settings->getSettingAsBool(CSetting::FuseFilesystemAutoDeleteEnabled)
                                                 ? settings->getSettingAsInt(CSetting::FuseFilesystemAutoDelete)
                                                 : 0);
    printEvent(QByteArrayLiteral("UpdateSettings"), map);
}

void CServerSideEvents::onVersionEntryChangedForFuse(CDBVersion version)
{
    if (!sseShownVirtualSpace(version.getSpaceID()))
        return;
    const CDBFile file = sseCachedFile(version.getFileID());
    if (version.getID() != file.getCurrentVersionID() && version.getID() != file.getCurrentVersionIDInFS())
        return;
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), file.getSpaceID());
    map.insert(QStringLiteral("fileId"), file.getID());
    map.insert(QStringLiteral("isCached"), file.isOfflineAvailable());
    map.insert(QStringLiteral("creationDate"), version.getCreateTimeDouble());
    map.insert(QStringLiteral("permissions"), ssePermissions(file));
    map.insert(QStringLiteral("size"), qint64(version.getSize()));
    map.insert(QStringLiteral("name"), file.getName());
    map.insert(QStringLiteral("path"), file.getPath());
    printEvent(QByteArrayLiteral("FileUpdated"), map);
}

void CServerSideEvents::onMenuAction(quint32 spaceId, quint32 fileId, QString action)
{
    KL_CRITICAL << "processing onMenuAction" << spaceId << fileId << action;
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), spaceId);
    map.insert(QStringLiteral("fileId"), fileId);
    map.insert(QStringLiteral("action"), action);
    printEvent(QByteArrayLiteral("MenuAction"), map);
}

void CServerSideEvents::onFileVersionPublished(CDBPublishedVersion published)
{
    sendVersionEvent(QByteArrayLiteral("FileVersionPublished"), published.getVersionID(), published.getFileID());
}

void CServerSideEvents::onFileVersionUnpublished(quint32, quint32 fileId, quint32 versionId)
{
    sendVersionEvent(QByteArrayLiteral("FileVersionUnpublished"), versionId, fileId);
}

void CServerSideEvents::onSpaceModified(quint32 spaceId)
{
    sendSpaceEvent(QByteArrayLiteral("SpaceModified"), spaceId);
}

void CServerSideEvents::onNewActivities(quint32 spaceId)
{
    sendSpaceEvent(QByteArrayLiteral("NewActivity"), spaceId);
}

void CServerSideEvents::onSpaceChangedForOverlays(quint32 spaceId)
{
    QVariantMap map;
    map.insert(QStringLiteral("spaceId"), spaceId);
    map.insert(QStringLiteral("overlay"), int(getSpaceOverlay(spaceId)));
    printEvent(QByteArrayLiteral("SpaceOverlayUpdate"), map);
}

void CServerSideEvents::onSpaceModifiedFilteredVirtual(quint32 spaceId, bool virtualOnly)
{
    const bool known = !m_AnnouncedRoots.value(spaceId).isEmpty();
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(spaceId);
    const bool qualifies = space && space->getTransferEnabled(true) && sseShownPhase(space) &&
                           (!virtualOnly || space->isVirtualSpace());
    if (!qualifies) {
        if (known) {
            m_AnnouncedRoots.insert(spaceId, QString());
            onSpaceDeleted(spaceId);
        }
        return;
    }
    const CPath root = space->getSpaceRoot();
    const QString rootText = root.toNative(false);
    if (CFile::exists(root) && (!m_AnnouncedRoots.contains(spaceId) || m_AnnouncedRoots.value(spaceId) != rootText)) {
        m_AnnouncedRoots.insert(spaceId, rootText);
        if (known)
            onSpaceRenamed(spaceId);
        else
            onSpaceAdded(spaceId);
        return;
    }
    onSpaceChangedForOverlays(spaceId);
}

void CServerSideEvents::onSpaceModifiedFiltered(quint32 spaceId)
{
    onSpaceModifiedFilteredVirtual(spaceId, false);
}

void CServerSideEvents::onSpaceModifiedFilteredForFuse(quint32 spaceId)
{
    onSpaceModifiedFilteredVirtual(spaceId, true);
}

void CServerSideEvents::onSpaceAdded(quint32 spaceId)
{
    QVariantMap map;
    setPathAndSpaceID(spaceId, CPath(), map);
    printEvent(QByteArrayLiteral("SpaceAdded"), map);
}

void CServerSideEvents::onSpaceAddedForFuse(quint32 spaceId)
{
    const QSharedPointer<CSpace> space = sseSpaceWithoutLock(spaceId);
    if (!space) {
        KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
        return;
    }
    if (space->isVirtualSpace())
        onSpaceAdded(spaceId);
}

void CServerSideEvents::onSpaceDeleted(quint32 spaceId)
{
    sendSpaceEvent(QByteArrayLiteral("SpaceDeleted"), spaceId);
}

void CServerSideEvents::onSpaceRenamed(quint32 spaceId)
{
    QVariantMap map;
    setPathAndSpaceID(spaceId, CPath(), map);
    printEvent(QByteArrayLiteral("SpaceRenamed"), map);
}

void CServerSideEvents::onSoftLockChanged(quint32, CSoftLock lock)
{
    const CDBFile file = CDBFile::getEntryByGlobalID(lock.fileGlobalId());
    if (!file.isValid())
        return;
    onFileEntryChanged(file);
    onFileEntryChangedForOverlays(file);
}
