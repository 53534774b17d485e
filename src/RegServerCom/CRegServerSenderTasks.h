// The registration client's sender tasks: the invitation sender (type 7)
// sends the queued tbl_regservermessage rows, the message sender (type 14)
// the queued notification mails, the profile task (type 2) sends the own
// profile and fetches the changed ones of others, the rebalancing task
// (type 12) renews the server list, the key repository task (type 24) keeps
// the parcels at the server. Each run is one pass; a pass that had to
// stop for the server runs again in a minute.
#pragma once

#include "RegServerCom/CRegServerTask.h"

#include <QObject>

class CInvitationSenderTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CInvitationSenderTask();
    void performTask() override;
};

class CSendMessageTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CSendMessageTask();
    void performTask() override;

signals:
    // The server refused a mail because the account's daily quota is spent.
    void dailyEmailQuotaExceeded();
};

class CSetUserInfoTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CSetUserInfoTask();
    void performTask() override;
};

class CRebalanceTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CRebalanceTask();
    void performTask() override;
};

// The key repository task (type 24): the repository's switch, a full
// synchronisation and the pending parcel changes.
class CRegRepoTask : public QObject, public CRegServerTask
{
    Q_OBJECT

public:
    CRegRepoTask();
    void performTask() override;
};

// The delay of a pass that stopped at an unreachable server.
constexpr quint64 c_RegServerRetryMs = 60000;
