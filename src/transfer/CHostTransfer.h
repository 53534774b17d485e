// Carries out one operation against a storage server, for example one blob
// upload or download. Queue records keep a guarded pointer to the instance
// that runs their job.
//
// Each request blocks its caller until it has finished, returns whether it
// succeeded and leaves its result in m_Result. Callers that talk to a v3
// host server about a Space (blob clean-up, point-in-time snapshots, the
// change list, meta items) make their runner through create(), so that tests
// can put a scripted runner in its place; the requests are virtual for that
// reason only.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "db/CDBFlags.h"
#include "kernel/CKernel.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class CHostTransfer : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum ProgressFlag { eNoProgress = 0, eUploadProgress = 1, eDownloadProgress = 2 };
    Q_DECLARE_FLAGS(ProgressFlags, ProgressFlag)

    // Makes the runner a caller uses for the requests below; an empty
    // factory stands for the program's own runner.
    using Factory = std::function<std::unique_ptr<CHostTransfer>(ProgressFlags)>;

    explicit CHostTransfer(QObject* parent = nullptr) : QObject(parent) {}
    explicit CHostTransfer(ProgressFlags flags, QObject* parent = nullptr) : QObject(parent), m_ProgressFlags(flags) {}
    ~CHostTransfer() override = default;

    // The runner of the installed factory, or the program's own.
    static std::unique_ptr<CHostTransfer> create(ProgressFlags flags = ProgressFlags());
    // Installs a factory (empty: back to the program's own runner) and
    // returns the one it replaces.
    static Factory setFactory(Factory factory);

    ProgressFlags progressFlags() const { return m_ProgressFlags; }

    // The log position of a Space's storage protocol made from its text
    // (see the free function below).
    static QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                                     int logPageSize);
    // Whether a lies before b, both read as host-server positions: the page
    // first, then the offset; a third number (":n") is no part of either.
    static bool isLogPosBefore(const QString& a, const QString& b);

    // ---- Blob clean-up ("initclup", "compclup")
    // Starts a clean-up; positions receives the end of the message log and
    // of the snapshot log.
    virtual bool initClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QPair<QString, QString>& positions);
    // Completes or cancels a clean-up with the document of the blobs in use.
    virtual bool compClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          const QString& userName, const QByteArray& document);

    // ---- Point-in-time snapshots
    virtual bool listSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QList<ATransfer::CSpacePITSnapshotData>& snapshots);
    virtual bool newSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                         ATransfer::CSpacePITSnapshotData& snapshot);
    // Changes the Space's snapshot options; an absent value stays as it is.
    virtual bool modiSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          const QString& userName, const COptional<bool>& enabled, const COptional<qint64>& interval,
                          const COptional<qint64>& maxAge);
    // The server's snapshot IDs are 32-bit; callers refuse wider ones.
    virtual bool delSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                         quint32 snapshotId, const QString& userName);
    virtual bool restSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          quint32 snapshotId, const QString& userName);

    // ---- The server's change list
    virtual bool listChng(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QList<ATransfer::CSpaceChangesData>& changes);

    // ---- Meta items; data is the item encrypted with the Space key
    virtual bool newMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool addMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool putMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool delMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, CDBHostFlag::Flags flags,
                         quint64 restoreId);
    virtual bool getMeta(quint32 spaceId, const CTransferUrl& url, const QString& userName, CDBHostFlag::Flags flags,
                         quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result, const COptional<qint64>& limit,
                         const COptional<qint64>& startId);
    // Reads (absent arguments) or sets the options of a meta type.
    virtual bool optMeta(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags,
                         CKLPv3SpaceMeta::ZODa3MetaType type, COptional<bool>& enabled, COptional<qint64>& maxAge,
                         const QString& userName);

    // The result of the last request.
    ATransfer m_Result;

protected:
    // The program's runner cannot make v3 requests yet: each fails with a
    // host-server error of its job, so no caller takes it for success.
    bool notAvailable(ATransfer::Job job);

private:
    ProgressFlags m_ProgressFlags;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CHostTransfer::ProgressFlags)

// The log position of a Space's storage protocol made from its text: a
// host-server position for host-server URLs (KL2, the older protocol and
// protocol v3), a WebDAV position for WebDAV URLs with a page size above 0,
// null for anything else. An empty text is the start of the log.
QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                          int logPageSize);
