// The registration-server poller (task 15): asks the server at intervals for
// the account's state (update available, version expired, user disabled,
// device wiped out, confirmed e-mail, the least poll interval, the log
// level) and for the messages other users sent to this device, and hands
// each message to the registration client, which stores or refuses it
// before it is deleted at the server.
#pragma once

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerTask.h"

#include <QDateTime>
#include <QObject>
#include <QString>

// One item of a getMessage reply. The sender is the one the server names
// (user, server, device): what the message itself says of its sender is
// only believed where it matches.
struct CRegServer::SReceivedMessage
{
    quint32 m_ID = 0;
    QString m_Kind;
    QString m_Type;
    QString m_SpaceHash;
    quint64 m_SenderDevice = 0;
    QString m_SenderUser;
    QString m_SenderServer;
    QDateTime m_Time;
    // The decrypted message.
    QString m_Text;
};

class CRegServerPollerTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CRegServerPollerTask();
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    void performTask() override;

    // The wait before the next poll, in milliseconds: "poll-interval"
    // seconds (raised to the server's least interval), times
    // "background-poll-factor" in the background, doubled per failed poll
    // in a row up to 16 times; never under 10 s, never over a day.
    static qint64 pollDelay(qint64 pollInterval, qint64 backgroundFactor, bool inBackground, qint64 minimumSeconds,
                            int failures);
};
