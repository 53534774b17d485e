// The inside of the ZODa3 client: one HTTP client, the server's version and
// clock difference, and the transport operations (sending a request and
// waiting for it on this thread, judging the reply envelope and its
// authorisation, the log request over many Spaces, the block loops).
//
// A reply is believed only after its authorisation hash matched the keys of
// the Spaces it names: nothing a reply says changes a Space or a host record
// before that. A server that refuses the request's time stamp is asked once
// more with the time it sent, and that time is kept only when the second
// reply is authentic.
#pragma once

#include "db/CDBFlags.h"
#include "db/CDBHost.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"
#include "transfer/CZODa3Args.h"
#include "transfer/CZODa3Reply.h"
#include "transfer/KLID.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <functional>
#include <tuple>

class CHostServerProtocolV3;

// What the ZODa3 client needs of its neighbours: the registration client
// fills in the invitations, the Space manager stores host records by
// default; tests set their own.
class CZODa3Neighbours
{
public:
    // The Space URL text of a pending invitation (its password is the key of
    // the invited Space); empty for an unknown invitation.
    static std::function<QString(quint32 invitationId)> invitationSpaceUrl;
    // Stores a host record whose clock difference changed, for the given
    // local Spaces; false when it could not be stored. By default
    // storeHostInfoInSpaceManager.
    static std::function<bool(const QString& encodedServerString, const QList<quint32>& spaceIds, CDBHost& host)>
        storeHostInfo;
    // The Space manager's host record of the server replaced by this one
    // (table and map) and the Spaces tied to it; false without a Space
    // manager.
    static bool storeHostInfoInSpaceManager(const QString& encodedServerString, const QList<quint32>& spaceIds,
                                            CDBHost& host);
};

class CHostServerProtocolV3Private
{
public:
    struct CSpaceInfo
    {
        quint32 spaceId = 0;
        CTransferUrl url;
        QString logPosition;
        qint64 restoreId = 0;
        COptional<quint64> modNo;
    };

    struct CProgressInfo
    {
        qint64 offset = 0;
        qint64 length = -1;
    };

    // What judging an envelope found out besides its result.
    struct CReplyCheck
    {
        // The tail matched the keys of at least one Space.
        bool authentic = false;
        // The server's own time sent with its clock-difference exception.
        COptional<qint64> serverTime;
        QString encodedServerString;
        QList<quint32> spaceIds;
    };

    using BlockArgs = std::function<CV3Args(qint64 offset, qint64 length, const QByteArray& blockMd5)>;
    using DownloadArgs = std::function<CV3Args(qint64 offset, qint64 length)>;

    CHostServerProtocolV3Private(std::tuple<int, int, int> version, qint64 timeDiff, CHostServerProtocolV3* owner);
    ~CHostServerProtocolV3Private();
    CHostServerProtocolV3Private(const CHostServerProtocolV3Private&) = delete;
    CHostServerProtocolV3Private& operator=(const CHostServerProtocolV3Private&) = delete;

    bool supportsProtocolVersion() const;
    bool supportsContentInformation() const;
    bool supportsMetaPaging() const;

    CHTTPImpl::CStatus getLastStatus() const;
    int getLastStatusCode() const;

    bool sendAndRecieve_(CTransferUrl url, bool alsoDownloadErrors, const std::function<void(CHTTPImpl*)>& starter);
    COneSpaceReply getOneSpace(ATransfer::Job job, const CTransferUrl& url, const QByteArray& authCode, KLID id);
    COneSpaceReply readOneSpaceReply(ATransfer::Job job, const QByteArray& authCode, const QMap<QString, KLID>& ids);

    static COneSpaceReply parseAndHandleOneSpaceReply(const QByteArray& envelope, const CHTTPImpl::CStatus& status,
                                                      const QByteArray& authCode, const QMap<QString, KLID>& ids,
                                                      CReplyCheck* check = nullptr);
    static CSpacesReply parseAndHandleSpacesReply(const QByteArray& envelope, const CHTTPImpl::CStatus& status,
                                                  const QByteArray& authCode, const QMap<QString, KLID>& ids,
                                                  CReplyCheck* check = nullptr);
    static bool getSpaceKeyAndEncodedServerString(KLID id, QByteArray& key, QString& encodedServerString,
                                                  bool disableZODa3);
    static bool eatChecksumProgress(QByteArray& reply);
    // Envelope part and payload of a reply body: split at the first "\n\n"
    // when it is not at the start.
    static void splitBody(const QByteArray& body, QByteArray& envelope, QByteArray& payload);

    // One request built by build() (with the current clock difference) and
    // sent by send(); see the class comment for the second try.
    COneSpaceReply requestOnce(const std::function<CV3Args()>& build,
                               const std::function<COneSpaceReply(const CV3Args&)>& send);
    // A GET of a one-Space command through getOneSpace, with the second try.
    COneSpaceReply getOneSpaceChecked(ATransfer::Job job, const CTransferUrl& url,
                                      const std::function<CV3Args()>& build, KLID id);

    void getlogInternal(CTransferTypes::Type type, CDBHostFlag::Flags hostFlags, const QVector<CSpaceInfo>& spaces,
                        CSpacesReply& reply, QByteArray& payload, bool& urlTooLong, QMap<QString, KLID>& ids);

    COneSpaceReply sendFile(ATransfer::Job job, const CTransferUrl& url, const BlockArgs& blockArgs,
                            const std::function<CV3Args()>& lengthArgs, QIODevice* source, quint32 spaceId,
                            bool noResume);
    ATransfer downloadFileUsingZODa3(const CTransferUrl& url, const DownloadArgs& blockArgs, QIODevice* target,
                                     quint32 spaceId);
    ATransfer downloadFile(const CTransferUrl& url, QIODevice* target);

    // Bytes of one block: the setting "block-size-v3" in KiB, at least 256.
    static qint64 blockSize();
    static constexpr qint64 s_MinBlockSize = 262144;

    // The failure of an input the request could not be made of.
    static ATransfer invalidInput(ATransfer::Job job, ATransfer::ProtocolError error = ATransfer::eProtocolReadingSource,
                                  bool isZODa3 = true);
    // A URL as a log line may show it.
    static QString logUrl(const CTransferUrl& url);

    bool m_LastRequestOk = true;
    bool m_TooManyRedirects = false;
    // The last request ended on a redirect that was not followed.
    bool m_RedirectNotFollowed = false;
    std::tuple<int, int, int> m_ServerVersion;
    CHTTPImpl* m_Impl = nullptr;
    qint64 m_TimeDiff = 0;
    CProgressInfo m_ProgressInfo;
    CHostServerProtocolV3* m_Owner = nullptr;
    // Of the envelope judged last by readOneSpaceReply or getlogInternal.
    CReplyCheck m_LastCheck;

private:
    // After a reply: when the server refused the time stamp with its time,
    // take that difference for one more try; true when a try is due.
    bool beginTimeRetry(const ATransfer& result, qint64& previousDiff);
    // After the second try: keep the difference when the reply is authentic.
    void endTimeRetry(qint64 previousDiff);
};
