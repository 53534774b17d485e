#include "core/CNetworkState.h"

#include "core/CNetworkStateServices.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QTimer>

KL_DEFINE_SINGLETON(CNetworkState, klNetworkState)

namespace {
constexpr qint64 s_PingPauseMs = 2000;
constexpr qint64 s_VolumeCheckPauseMs = 2000;
constexpr int s_RetryMs = 2000;
} // namespace

CNetworkState::CNetworkState(std::shared_ptr<CNetworkStateServices> services)
    : m_Services(services ? std::move(services) : std::make_shared<CNetworkStateStandIn>())
{
    m_LastPing = m_Services->now();
    m_LastVolumeCheck = m_LastPing;
    KL_ASSERT(klCheckMainThreadOrKernelMainThread());
    qRegisterMetaType<CNetworkState::ESyncState>("CNetworkState::ESyncState");
    qRegisterMetaType<CNetworkState::ENetworkState>("CNetworkState::ENetworkState");

    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connect_result =
            connect(this, &CNetworkState::doSyncStateChanged, board, &CSwitchBoard::doSyncStateChanged,
                    Qt::QueuedConnection) &&
            connect(this, &CNetworkState::doRegserverStateChanged, board, &CSwitchBoard::doRegserverStateChanged,
                    Qt::QueuedConnection);
        KL_ASSERT(connect_result);
    }
    checkSyncState();
}

CNetworkState::~CNetworkState() = default;

void CNetworkState::setServices(std::shared_ptr<CNetworkStateServices> services)
{
    if (!services)
        return;
    QMutexLocker lock(&m_Mutex);
    m_Services = std::move(services);
}

std::shared_ptr<CNetworkStateServices> CNetworkState::services() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Services;
}

int CNetworkState::syncNetworkConnection() const
{
    CSettings* settings = CSettings::instance();
    return settings ? int(settings->getSettingAsInt(CSetting::SyncNetworkConnection)) : int(NC_Any);
}

void CNetworkState::setSyncState(ESyncState state)
{
    if (m_SyncState.exchange(state) == state)
        return;
    emit doSyncStateChanged(state);
    const auto services = this->services();
    if (!services->isSpaceManagerInitialized())
        return;
    if (state == SS_On)
        services->toggleTransferTasks();
    else
        services->unscheduleTransferTasks();
}

void CNetworkState::setNetworkReachability(NetworkReachability reachability)
{
    if (m_NetworkReachability.exchange(reachability) == reachability)
        return;
    const int connection = syncNetworkConnection();
    if (connection == NC_None || reachability == NR_NotReachable ||
        (connection == NC_Wifi && reachability != NR_ReachableViaWifi))
        return;
    QTimer::singleShot(s_RetryMs, this, &CNetworkState::onCheckOnline);
}

void CNetworkState::setRegServerState(ENetworkState state)
{
    const auto services = this->services();
    {
        QMutexLocker lock(&m_Mutex);
        // A report counts as a ping: the next one waits 2 seconds.
        m_LastPing = services->now();
        if (m_RegServerState.load() == state)
            return;
        m_RegServerState.store(state);
    }
    if (state == NS_Online) {
        services->justWentOnline();
        if (services->isSpaceManagerInitialized())
            services->toggleTransferTasks();
    }
    emit doRegserverStateChanged(state);
}

void CNetworkState::checkSyncState()
{
    const NetworkReachability reachability = checkNetworkReachability();
    setNetworkReachability(reachability);
    const int connection = syncNetworkConnection();
    if (connection == NC_Wifi) {
        const bool wifi = reachability == NR_ReachableViaWifi;
        setSyncState(wifi ? SS_On : SS_Off);
        setRegServerState(wifi ? NS_Online : NS_Offline);
        return;
    }
    setSyncState(connection == NC_Any ? SS_On : SS_Off);
    setRegServerState(reachability != NR_NotReachable ? NS_Online : NS_Offline);
}

void CNetworkState::toggleSynchronization()
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return;
    const bool off = settings->getSettingAsInt(CSetting::SyncNetworkConnection) == NC_None;
    settings->setSetting(CSetting::SyncNetworkConnection, off ? QStringLiteral("any") : QStringLiteral("none"));
}

CNetworkState::NetworkReachability CNetworkState::checkNetworkReachability() const
{
    return NetworkReachability(services()->checkNetworkReachability());
}

bool CNetworkState::pingNetwork(const QString& userName, bool force)
{
    const auto services = this->services();
    if (CTask::s_AppState.load() != 0 || !services->isRegistrationBooted())
        return true;

    bool due = false;
    {
        // Decided and stamped under the lock, so that of concurrent callers
        // only one pings; the ping itself runs without it.
        QMutexLocker lock(&m_Mutex);
        const QDateTime now = services->now();
        if ((force || m_RegServerState.load() == NS_Offline) && now >= m_LastPing.addMSecs(s_PingPauseMs)) {
            m_LastPing = now;
            due = true;
        }
    }
    if (due) {
        const int result = services->pingRegServer(userName);
        setRegServerState(result == CNetworkStateServices::s_NoReply ? NS_Offline : NS_Online);
    }
    return m_RegServerState.load() == NS_Online;
}

void CNetworkState::waitABitWithPing()
{
    const auto services = this->services();
    QMutexLocker lock(&m_Mutex);
    m_LastPing = services->now();
}

void CNetworkState::onOnlineStateChanged(bool isInternal)
{
    const auto services = this->services();
    bool checkVolumes = false;
    {
        QMutexLocker lock(&m_Mutex);
        if (m_InOnlineCheck)
            return;
        m_InOnlineCheck = true;
        const QDateTime now = services->now();
        if (services->isSpaceManagerInitialized() && now >= m_LastVolumeCheck.addMSecs(s_VolumeCheckPauseMs)) {
            m_LastVolumeCheck = now;
            checkVolumes = true;
        }
    }
    if (checkVolumes)
        services->checkNetworkVolumeSpaces();
    const bool online = pingNetwork(services->regUserName(), false);
    // An outside trigger gets one retry; the retry itself schedules none.
    if (!online && !isInternal)
        QTimer::singleShot(s_RetryMs, this, &CNetworkState::onCheckOnline);
    QMutexLocker lock(&m_Mutex);
    m_InOnlineCheck = false;
}

void CNetworkState::onCheckOnline()
{
    onOnlineStateChanged(true);
}
