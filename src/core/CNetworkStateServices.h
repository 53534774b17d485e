// What the network state asks of the rest of the client: the registration
// client (booted? ping, went online), the Space manager's transfer tasks,
// the machine's reachability and the clock of its 2-second rules. One seam,
// so the registration client and the Space manager can take it over when
// they exist, and tests can run the network state against their own.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

class CNetworkStateServices
{
public:
    // The registration client's answer for a ping that got no reply.
    static constexpr int s_NoReply = -2000;

    virtual ~CNetworkStateServices() = default;

    // ---- Registration client
    virtual bool isRegistrationBooted() = 0;
    // Pings the registration server of the user's stored registration and
    // waits for the reply (at most 5 s): s_NoReply without one, else 0 or the
    // reply's negative result code.
    virtual int pingRegServer(const QString& userName) = 0;
    // The registration client re-evaluates its tasks after coming online.
    virtual void justWentOnline() = 0;
    // The account's registration user name.
    virtual QString regUserName() = 0;

    // ---- Space manager (none of these creates it)
    virtual bool isSpaceManagerInitialized() = 0;
    virtual void toggleTransferTasks() = 0;
    virtual void unscheduleTransferTasks() = 0;
    virtual void checkNetworkVolumeSpaces() = 0;

    // ---- Machine
    // 0 not reachable, 1 over Wi-Fi, other values another network.
    virtual int checkNetworkReachability() = 0;
    virtual QDateTime now() = 0;
};

// Serves until the registration client exists: registration counts as
// booted, the ping is a plain HTTP GET of the distributor's ping URL, the
// Space manager's transfer tasks are switched once it exists, the machine is
// reachable over Wi-Fi (what the desktop always reports) and the clock is the
// system's.
class CNetworkStateStandIn : public CNetworkStateServices
{
public:
    // An empty URL means the distributor file's "ping-url".
    explicit CNetworkStateStandIn(const QUrl& pingUrl = QUrl(), int timeoutMs = 5000);

    bool isRegistrationBooted() override { return true; }
    int pingRegServer(const QString& userName) override;
    void justWentOnline() override {}
    QString regUserName() override { return QString(); }

    // The Space manager's half: its transfer tasks, when it exists.
    bool isSpaceManagerInitialized() override;
    void toggleTransferTasks() override;
    void unscheduleTransferTasks() override;
    void checkNetworkVolumeSpaces() override;

    int checkNetworkReachability() override { return 1; }
    QDateTime now() override { return QDateTime::currentDateTimeUtc(); }

private:
    QUrl pingUrl() const;

    QUrl m_PingUrl;
    int m_TimeoutMs;
};
