// The client of the host server's hosting service: the creation of a Space
// for a kl2 server ("newspace") and the statistics of a server's Spaces
// ("getServerName", then "GetSpaceStatistik"). Each request is one line of
// XML posted to the service page of the host, always over HTTPS, because
// the documents carry passwords both ways. The form of requests and replies
// is written down in docs/protocols/hosting-service.md.
//
// Calls block the calling thread in a local event loop until the reply is in.
#pragma once

#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class CXMLReader;

class CHosting
{
public:
    // One element of a request document: name and text.
    using Argument = QPair<QString, QString>;

    // The result code of a reply that is no usable document.
    static constexpr int kUnusableReply = -1006;

    // Asks the server of `url` for a new Space. 0 on success, with the
    // reply document (its "spaceurl" names the Space) in `reply`; otherwise
    // the error code of the reply, or -1 when none came.
    static int newSpace(quint64 deviceId, const CTransferUrl& url, quint32 repositoryId, const QString& contract,
                        const QString& password, const QString& title, quint32 sizeEstimate,
                        const QString& publicKeyId, const QString& userName, const QString& email,
                        const QString& language, quint32 userId, bool hdrp, QString& reply,
                        const COptional<QString>& extra = COptional<QString>());

    // Asks the server of `url` for its name (kept in `serverName`) and then
    // for the statistics of the Spaces `ids` ("," joined server Space ids)
    // and the meta types `metaTypes`; the statistics document goes into
    // `reader`. 0 on success, else the reply's error code, kUnusableReply
    // for a reply that is no document, -1 when no reply came; `result` tells
    // the outcome as a transfer result. `verifiedTls` (when given) tells
    // whether the statistics came over TLS whose certificate was verified.
    static int getSpaceStatistic(quint64 deviceId, QString& serverName, CTransferUrl url, const QString& ids,
                                 const QString& metaTypes, CXMLReader& reader, ATransfer& result,
                                 bool* verifiedTls = nullptr);

    // The URL a hosting request goes to: HTTPS on the host and port of
    // `url`, the service page as path, no user info, no query.
    static CTransferUrl serviceUrl(const CTransferUrl& url);
    // The one-line request document; empty when a text holds a character
    // that XML cannot carry (a control character other than tab, line feed
    // and carriage return).
    static QByteArray requestDocument(const QString& command, const QList<Argument>& arguments,
                                      const QDateTime& requestTime);

    // Makes the Space creation of kl2 servers and the statistics poller use
    // this client.
    static void installServices();

private:
    // Posts the document and reads the reply's error code; 0 leaves the
    // reply document in `reader`.
    static int post(const CTransferUrl& url, ATransfer::Job job, const QString& command,
                    const QList<Argument>& arguments, CXMLReader& reader, QByteArray& body, ATransfer& result,
                    bool& verifiedTls);
};
