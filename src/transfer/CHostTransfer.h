// Carries out one operation against a storage server, for example one blob
// upload or download. Queue records keep a guarded pointer to the instance
// that runs their job.
#pragma once

#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferUrl.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class CHostTransfer : public QObject
{
    Q_OBJECT

public:
    explicit CHostTransfer(QObject* parent = nullptr) : QObject(parent) {}
};

// The log position of a Space's storage protocol made from its text: a
// host-server position for host-server URLs (KL2, the older protocol and
// protocol v3), a WebDAV position for WebDAV URLs with a page size above 0,
// null for anything else. An empty text is the start of the log.
QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                          int logPageSize);
