// The server-sent event stream of the local server ("/sse"): one long-lived
// response in the text/event-stream format through which the file-manager
// extension, the mount process and other local programs follow the
// program's state. The URL query item "events" picks the group ("menu",
// "overlay", "FuseFileSystem", anything else the default); the stream sends
// the group's first frames at once and then one frame per switchboard
// signal, each "data: " + one JSON line (the event's name in "event") +
// "\n\n", until the connection goes.
//
// The stream tells about every file of every Space, so it is served only to
// a request with a live "api" session or the Basic authorization of the
// local programs, and never to a page of a foreign origin. A stream opened
// with a session is checked again before each frame, as the WebSocket event
// server checks its clients: once the session has ended (a logout, the idle
// or absolute time-out, any other end the session store counts) the stream
// is ended before the frame and gets nothing more. A stream of the local
// programs' Basic authorization has no session to end; it is ended the same
// way once the password that let it in has changed (the account's or the
// API's own, even when set back since) or the account has logged out.
//
// The signals reach the streams through the server's CServerSideEventHub,
// which builds each group's frames of a signal once and writes the frames of
// a burst to every stream of the group together; a client that leaves too
// much unread is dropped (CHttpServerResponse::setStreaming).
#pragma once

#include "api/CBasicAuthorizationWatch.h"
#include "api/CHttpResponse.h"
#include "core/CSoftLocks.h"
#include "db/CDBFile.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class CServerSideEventHub;

class CServerSideEvents : public CHttpResponse
{
    Q_OBJECT

public:
    enum Group { DefaultGroup, MenuGroup, OverlayGroup, FuseGroup };

    CServerSideEvents(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);
    ~CServerSideEvents() override;

    Group group() const { return m_Group; }
    // The group a decoded "events" value names.
    static Group groupOf(const QString& events);
    // The frame of one event: the map with "event" added, as one line.
    static QByteArray eventFrame(const QByteArray& event, QVariantMap& map);

public slots:
    // The stream outlives the request; a refused request ends with it.
    void onEnd() override;
    void onFileEntryChanged(CDBFile file);
    void onVersionEntryChanged(CDBVersion version);
    void onFileEntryChangedForOverlays(CDBFile file);
    void onVersionEntryChangedForOverlays(CDBVersion version);
    void onReadConfirmationsChangedForOverlays(quint32 spaceId, CVersionIDList versionIds);
    void onFileEntryChangedForFuse(CDBFile file);
    void onMountFileSystemChanged(bool mounted);
    void onVirtualSpaceChanged(quint32 spaceId, bool isVirtual);
    void onFuseStarted();
    void onSettingChangedForFuse(int id);
    void onVersionEntryChangedForFuse(CDBVersion version);
    void onMenuAction(quint32 spaceId, quint32 fileId, QString action);
    void onFileVersionPublished(CDBPublishedVersion published);
    void onFileVersionUnpublished(quint32 spaceId, quint32 fileId, quint32 versionId);
    void onSpaceModified(quint32 spaceId);
    // The Space's activity feed gained (or lost) entries: a page showing
    // the feed asks for it again.
    void onNewActivities(quint32 spaceId);
    void onSpaceChangedForOverlays(quint32 spaceId);
    void onSpaceModifiedFilteredVirtual(quint32 spaceId, bool virtualOnly);
    void onSpaceModifiedFiltered(quint32 spaceId);
    void onSpaceModifiedFilteredForFuse(quint32 spaceId);
    void onSpaceAdded(quint32 spaceId);
    void onSpaceAddedForFuse(quint32 spaceId);
    void onSpaceDeleted(quint32 spaceId);
    void onSpaceRenamed(quint32 spaceId);
    void onSoftLockChanged(quint32 spaceId, CSoftLock lock);

private:
    friend class CServerSideEventHub;

    // Answers a request that may not have the stream (403 for a foreign
    // page, error 50 without session or authorization); true when it did.
    bool refuseUnlessAllowed();
    void startStream();
    void printEvent(const QByteArray& event, QVariantMap& map);
    // Frames the hub batched for the group.
    void writeFrames(const QByteArray& frames);
    // Whether the stream may have its next frame; a stream whose session
    // has ended is ended here (once) and never written to again.
    bool mayWrite();
    // The same for a stream of the Basic authorization: it lasts while the
    // password that let it in does.
    bool basicAuthorizationHolds();
    void setPathAndSpaceID(quint32 spaceId, const CPath& path, QVariantMap& map);
    void setPathAndFileID(quint32 fileId, QVariantMap& map);
    void sendSpaceEvent(const QByteArray& event, quint32 spaceId);
    void sendVersionEvent(const QByteArray& event, quint32 versionId, quint32 fileId);

    Group m_Group = DefaultGroup;
    bool m_Refused = false;
    // The cookie text of a stream opened with a session (empty for one of
    // the Basic authorization), and until when its last check holds: until
    // this moment or until the store counts another session end.
    QString m_SessionCookie;
    QDateTime m_SessionUntil;
    quint64 m_SessionEnds = 0;
    bool m_SessionEnded = false;
    // What the Basic authorization rested on when the stream opened.
    CBasicAuthorizationWatch::Stamp m_BasicStamp;
    QPointer<CServerSideEventHub> m_Hub;
    // Where the hub collects the frames this stream builds for its whole
    // group; null while the stream writes its own.
    QByteArray* m_Capture = nullptr;
    QMap<quint32, QString> m_AnnouncedRoots;
};
