// What the file-system and database operations ask of services that come
// with later parts of the program: the notification mails of the
// registration client. The default refuses every mail (nothing can be
// queued yet), so that a comment asking for one is rolled back rather than
// reported as mailed. Tests install recording doubles.
#pragma once

#include "misc/CInstalledService.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class AFSDBOperationsSources
{
public:
    virtual ~AFSDBOperationsSources() = default;

    // Queues a notification mail (type 1: comment) with its receivers; with
    // scheduleNow the sender runs at once. True when it was stored.
    virtual bool sendEmail(int type, quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID,
                           const QString& subject, const QString& text, const QStringList& receivers,
                           bool scheduleNow);
};

using CFSDBOperationsSourcesService = CInstalledService<AFSDBOperationsSources, AFSDBOperationsSources>;
