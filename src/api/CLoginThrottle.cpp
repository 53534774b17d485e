#include "api/CLoginThrottle.h"

#include <QElapsedTimer>

CLoginThrottle::CLoginThrottle()
{
    setClock(Clock());
}

CLoginThrottle& CLoginThrottle::instance()
{
    static CLoginThrottle throttle;
    return throttle;
}

void CLoginThrottle::setClock(Clock clock)
{
    if (!clock) {
        clock = []() {
            static QElapsedTimer timer;
            if (!timer.isValid())
                timer.start();
            // Never 0, so that "never" stays apart from the first moment.
            return timer.elapsed() + 1;
        };
    }
    m_Clock = std::move(clock);
}

qint64 CLoginThrottle::now() const
{
    return m_Clock();
}

void CLoginThrottle::reset()
{
    m_States.clear();
    m_LastActivationCheck = 0;
    m_ActivationChecked = false;
}

bool CLoginThrottle::isLockedOut(const QString& address) const
{
    const auto it = m_States.constFind(address);
    return it != m_States.constEnd() && it->m_LockedUntil > now();
}

void CLoginThrottle::recordFailure(const QString& address)
{
    if (!m_States.contains(address) && m_States.size() >= c_MaxAddresses)
        prune();
    SAddressState& state = m_States[address];
    state.m_LastFailure = now();
    if (++state.m_Failures >= c_MaxFailures) {
        state.m_Failures = 0;
        state.m_LockedUntil = state.m_LastFailure + c_LockOutMs;
    }
}

void CLoginThrottle::recordSuccess(const QString& address)
{
    m_States.remove(address);
}

bool CLoginThrottle::mayCheckActivation()
{
    const qint64 time = now();
    if (m_ActivationChecked && time - m_LastActivationCheck < c_ActivationCheckMs)
        return false;
    m_ActivationChecked = true;
    m_LastActivationCheck = time;
    return true;
}

void CLoginThrottle::prune()
{
    // Locked addresses stay; of the others the oldest half goes.
    const qint64 time = now();
    QList<QPair<qint64, QString>> unlocked;
    for (auto it = m_States.constBegin(); it != m_States.constEnd(); ++it) {
        if (it->m_LockedUntil <= time)
            unlocked.append(qMakePair(it->m_LastFailure, it.key()));
    }
    std::sort(unlocked.begin(), unlocked.end());
    for (int i = 0; i < unlocked.size() && i < qMax(1, c_MaxAddresses / 2); ++i)
        m_States.remove(unlocked.at(i).second);
}
