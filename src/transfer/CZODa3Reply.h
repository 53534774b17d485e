// The records a ZODa3 reply is read into: the JSON envelope as a whole
// (CSpacesReply) and the entry of one Space (COneSpaceReply), together with
// the readers of the JSON payloads. Values are read leniently: a key that is
// absent or null leaves its field as it is, a value of the wrong shape (an
// object where a number is due) stops the reader that met it.
#pragma once

#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class COneSpaceReply
{
public:
    // The Space's id on the server in decimal; null for id 0.
    QString spid;
    ATransfer transfer;
    // Copies of the envelope's fields.
    QString auth;
    COptional<qint64> dlen;
    QString bmd5;
    COptional<qint64> ts;
    QString cmd;
    QString contentKind;
    // Per command.
    COptional<quint64> rlen;
    QString npos;
    COptional<quint64> mmod;
    QList<ATransfer::CSpaceMetaData> meta;
    COptional<quint64> flen;
    QString loc;
    QList<ATransfer::CSpacePITSnapshotData> snapshots;
    QString logp;
    QString slogp;
    COptional<bool> mq;
    COptional<qint64> mage;
    QList<ATransfer::CSpaceChangesData> changes;
    QString url;

    bool parseSpace(const QVariant& value, const CHTTPImpl::CStatus& status);

    bool fillGetlog(const QVariantMap& entry);
    bool fillGetlen(const QVariantMap& entry);
    bool fillGetloc(const QVariantMap& entry);
    bool fillPubUrl(const QVariantMap& entry);

    bool fillOptMeta(const QVariantMap& payload);
    bool fillInitClup(const QVariantMap& payload);
    bool fillGetMeta(const QVariant& payload);
    bool fillListSnap(const QVariant& payload);
    bool fillListChng(const QVariant& payload);

    // eNoJob: the job-independent rules; any other job: that job's rules.
    bool hasError(ATransfer::Job job) const;
};

class CSpacesReply
{
public:
    ATransfer transfer;
    QString auth;
    COptional<qint64> dlen;
    QString bmd5;
    COptional<qint64> ts;
    QString cmd;
    QString contentKind;
    QList<COneSpaceReply> slist;

    // True when the envelope is acceptable.
    bool parse(const QVariant& value, const CHTTPImpl::CStatus& status);
};
