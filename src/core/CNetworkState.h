// The process-wide record the background work consults before it talks to
// servers: is synchronisation switched on (setting "sync-network-connection"),
// is the machine connected and over which kind of network, and was the
// registration server reachable at the last attempt. It also pings the
// registration server back online (at most once every 2 seconds) and toggles
// the Spaces' transfer tasks when the states change.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QRecursiveMutex>

#include <atomic>
#include <memory>

class CNetworkStateServices;

class CNetworkState : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CNetworkState)

public:
    enum ESyncState {
        SS_Off = 0,
        SS_On = 1,
    };
    enum ENetworkState {
        NS_Offline = 0,
        NS_Online = 1,
    };
    // 0 and 1 named; any other value is a network other than Wi-Fi.
    enum NetworkReachability : int {
        NR_NotReachable = 0,
        NR_ReachableViaWifi = 1,
    };
    // The choices of the settings "sync-network-connection" and
    // "download-network-connection"; NC_Default is a Space's download choice
    // that follows the global setting.
    enum NetworkConnection {
        NC_None = 0,
        NC_Wifi = 1,
        NC_Any = 2,
        NC_Default = 1024,
    };
    Q_ENUM(NetworkConnection)

    static bool isInitialized() { return exists(); }

    ESyncState getSyncState() const { return ESyncState(m_SyncState.load()); }
    NetworkReachability getNetworkReachability() const { return NetworkReachability(m_NetworkReachability.load()); }
    ENetworkState getRegServerState() const { return ENetworkState(m_RegServerState.load()); }

    void setSyncState(ESyncState state);
    void setNetworkReachability(NetworkReachability reachability);
    void setRegServerState(ENetworkState state);

    // Recomputes all three states from the setting and the reachability.
    void checkSyncState();
    // Switches synchronisation off ("none") or back on ("any") by changing
    // the setting.
    void toggleSynchronization();
    NetworkReachability checkNetworkReachability() const;

    // Pings the registration server when due (forced, or while offline; not
    // within 2 seconds of the last ping or state report); true when the
    // state is online afterwards. Nothing is pinged while shutting down or
    // before registration has booted: then the answer is true.
    bool pingNetwork(const QString& userName, bool force);
    // Holds the next ping back for 2 seconds.
    void waitABitWithPing();

    // The registration client and Space manager take over the seam here.
    void setServices(std::shared_ptr<CNetworkStateServices> services);

public slots:
    void onOnlineStateChanged(bool isInternal = false);
    void onCheckOnline();

signals:
    void doSyncStateChanged(CNetworkState::ESyncState state);
    void doRegserverStateChanged(CNetworkState::ENetworkState state);

protected:
    // A null services object means the stand-in.
    explicit CNetworkState(std::shared_ptr<CNetworkStateServices> services = nullptr);
    ~CNetworkState() override;

private:
    std::shared_ptr<CNetworkStateServices> services() const;
    int syncNetworkConnection() const;

    std::atomic<int> m_SyncState{SS_On};
    std::atomic<int> m_NetworkReachability{NR_ReachableViaWifi};

    // Guards the fields below. Never held while a ping or another service
    // runs, so state reports never wait for the network.
    mutable QRecursiveMutex m_Mutex;
    // Written under m_Mutex, read without it.
    std::atomic<int> m_RegServerState{NS_Online};
    bool m_InOnlineCheck = false;
    QDateTime m_LastPing;
    QDateTime m_LastVolumeCheck;
    std::shared_ptr<CNetworkStateServices> m_Services;
};
Q_DECLARE_METATYPE(CNetworkState::ESyncState)
Q_DECLARE_METATYPE(CNetworkState::ENetworkState)
