// Notification e-mails to other users: queued as rows of
// tbl_notificationmessage (inside the caller's transaction, so a comment and
// its mail are stored together or not at all) and sent later by the
// registration client's message sender through "sendNotification".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CSendMessage
{
    Q_GADGET

public:
    enum NotificationType : unsigned int {
        NT_None = 0,
        // A comment on a Space, file or version.
        NT_Comment = 1,
        // A request for storage to the owner of a server.
        NT_StorageRequest = 2,
    };
    Q_ENUM(NotificationType)

    // The only kind of row the sender handles: a mail through the
    // registration server (the row's Type).
    static constexpr unsigned int s_EmailRowType = 1;

    // Queues the mail for the current registration; with scheduleNow the
    // sender runs at once. False (nothing stored) for an empty subject or
    // text, no receivers, no registration or a failed insert.
    static bool sendEmail(NotificationType type, unsigned int spaceID, unsigned int fileID, unsigned int versionID,
                          unsigned int commentID, const QString& subject, const QString& text,
                          const QStringList& receivers, bool scheduleNow);

    // The stored form of the receivers: ":.:" and the names joined by ";,;".
    static QString joinReceivers(const QStringList& receivers);
    // Back to names; a text without the leading marker is read as it is.
    static QStringList splitReceivers(const QString& stored);
    // The failure list of a "sendNotification" reply: names joined by ",".
    static QStringList splitFailureList(const QString& failureList);
};
