// The client of one host server that speaks protocol v3 (ZODa3). The
// synchronous host-transfer runner makes one per operation and calls one of
// its commands, which builds the request, waits for it on the calling thread
// (progress and a queued abort() are still delivered meanwhile) and returns
// the outcome as an ATransfer.
#pragma once

#include "db/CDBFlags.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"
#include "transfer/KLID.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <tuple>

class CHostServerProtocolV3Private;

class CHostServerProtocolV3 : public QObject
{
    Q_OBJECT

public:
    struct GetOneLogResult
    {
        ATransfer transfer;
        COptional<QString> newLogPosition;
        COptional<QByteArray> data;
    };

    CHostServerProtocolV3(std::tuple<int, int, int> serverVersion, qint64 timeDiff, QObject* parent = nullptr);
    ~CHostServerProtocolV3() override;

    CHostServerProtocolV3Private* d_func() { return d; }

    // ---- The log
    // One message frame appended to the Space's log or snapshot log;
    // newPosition becomes the position after it when the server names one.
    ATransfer putLog(quint32 spaceId, const QByteArray& messageId, const QByteArray& data, CTransferUrl url,
                     CDBHostFlag::Flags hostFlags, quint64 restoreId, CTransferTypes::Type type,
                     QSharedPointer<ATransferProtocol::CLogPos>& newPosition);
    GetOneLogResult getOneLog(quint32 spaceId, const CTransferUrl& url, const QString& logPosition, const CPath& file,
                              CDBHostFlag::Flags hostFlags, quint64 restoreId, quint64 modNo,
                              CTransferTypes::Type type);
    // Stores the messages of a one-Space log download and the position
    // after them; false when anything of that was not stored.
    static bool handleGetOneLogResult(const GetOneLogResult& result, quint32 spaceId, const CPath& file,
                                      CTransferTypes::Type type, bool& logPositionChanged);

    // ---- Blobs
    ATransfer deleteBlobs(quint32 spaceId, const QVector<QByteArray>& fileIds, CTransferUrl url,
                          CDBHostFlag::Flags hostFlags, quint64 restoreId);
    ATransfer deleteBlob(quint32 spaceId, const QByteArray& fileId, const CTransferUrl& url,
                         CDBHostFlag::Flags hostFlags, quint64 restoreId);
    ATransfer putBlob(quint32 spaceId, const CPath& file, CTransferUrl url, const QByteArray& fileMd5,
                      CDBHostFlag::Flags hostFlags, quint64 restoreId, bool noResume);
    ATransfer getBlob(quint32 spaceId, const CPath& file, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                      quint64 restoreId);

    // ---- Published copies and their links
    ATransfer putPublic(quint32 spaceId, const CPath& sourceFile, CTransferUrl url, const QString& blobName,
                        const QByteArray& fileMd5, CDBHostFlag::Flags hostFlags, const QString& password,
                        const QDateTime& expiry, const QByteArray& key, quint64 restoreId);
    ATransfer setPublicMeta(quint32 spaceId, CTransferUrl url, const QByteArray& blobId, const QString& blobName,
                            CDBHostFlag::Flags hostFlags, const COptional<QString>& password,
                            const COptional<QDateTime>& expiry, quint64 restoreId);
    ATransfer deletePublic(quint32 spaceId, const QByteArray& fileId, const QByteArray& fileName, CTransferUrl url,
                           CDBHostFlag::Flags hostFlags, quint64 restoreId);
    ATransfer pubUrl(quint32 spaceId, CTransferUrl url, const QByteArray& blobId, const QString& blobName,
                     CDBHostFlag::Flags hostFlags, const COptional<QString>& password,
                     const COptional<QDateTime>& expiry, quint64 restoreId, QString& publicUrl);
    static CTransferUrl getPublishUrl(CTransferUrl url, const QByteArray& fileId, const QString& fileName,
                                      CDBHostFlag::Flags hostFlags);
    static CTransferUrl getShortUrl(CTransferUrl url, const QString& shortUrlPath, CDBHostFlag::Flags hostFlags);
    // The 8-letter path a host with the public-URL prefix gives a Space's
    // public links; the URL unchanged when its user name is no Space number.
    static CTransferUrl applyPublishPrefix(const CTransferUrl& url);

    // ---- Space meta items
    ATransfer setMeta(quint32 spaceId, CTransferUrl url, const QString& metaId, const QByteArray& data,
                      CDBHostFlag::Flags hostFlags, quint64 restoreId, qint64 metaType, ATransfer::Job job,
                      QList<ATransfer::CSpaceMetaData>& metas);
    ATransfer addMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId, const QByteArray& data,
                      CDBHostFlag::Flags hostFlags, quint64 restoreId, qint64 metaType,
                      QList<ATransfer::CSpaceMetaData>& metas);
    ATransfer putMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId, const QByteArray& data,
                      CDBHostFlag::Flags hostFlags, quint64 restoreId, qint64 metaType,
                      QList<ATransfer::CSpaceMetaData>& metas);
    ATransfer newMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId, const QByteArray& data,
                      CDBHostFlag::Flags hostFlags, quint64 restoreId, qint64 metaType,
                      QList<ATransfer::CSpaceMetaData>& metas);
    ATransfer delMeta(quint32 spaceId, CTransferUrl url, const QString& metaId, CDBHostFlag::Flags hostFlags,
                      quint64 restoreId);
    ATransfer getMeta(KLID id, CTransferUrl url, const QString& metaId, CDBHostFlag::Flags hostFlags,
                      quint64 restoreId, qint64 metaType, QList<ATransfer::CSpaceMetaData>& metas,
                      const COptional<qint64>& mid, const COptional<qint64>& mlim);
    ATransfer optMeta(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, qint64 metaType,
                      COptional<bool>& mq, COptional<qint64>& mage, const QString& user);

    // ---- Point-in-time snapshots, blob clean-up, changes, the Space
    ATransfer listSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       QList<ATransfer::CSpacePITSnapshotData>& snapshots);
    ATransfer newSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                      ATransfer::CSpacePITSnapshotData& snapshot);
    ATransfer restSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       quint32 snapshotId, const QString& user);
    ATransfer delSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                      quint32 snapshotId, const QString& user);
    ATransfer modiSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       const QString& user, const COptional<bool>& enabled, const COptional<qint64>& frequency,
                       const COptional<qint64>& maxAge);
    ATransfer initClup(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       QPair<QString, QString>& positions);
    ATransfer compClup(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       const QString& user, const QByteArray& blobList);
    ATransfer listChng(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                       QList<ATransfer::CSpaceChangesData>& changes);
    ATransfer deleteSpace(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags, const QString& user,
                          quint64 restoreId);

signals:
    void doUploadProgress(qint64 done, qint64 total);
    void doDownloadProgress(qint64 done, qint64 total);

public slots:
    void abort();
    void onUploadProgress(qint64 sent, qint64 total);
    void onDownloadProgress(qint64 received, qint64 total);

private:
    CHostServerProtocolV3Private* d = nullptr;
};
