// What keeps the local login from serving as a password oracle and the
// login information from asking the registration server on every call:
// failed logins counted per remote address, with a lock-out after a run of
// failures, and the time of the last activation check. Lives on the local
// HTTP server's thread; its clock can be replaced for tests.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

class CLoginThrottle
{
public:
    static constexpr int c_MaxFailures = 5;
    static constexpr qint64 c_LockOutMs = 60 * 1000;
    static constexpr qint64 c_ActivationCheckMs = 30 * 1000;
    // Addresses remembered at most; the oldest unlocked ones go first.
    static constexpr int c_MaxAddresses = 1024;

    using Clock = std::function<qint64()>;

    static CLoginThrottle& instance();

    // Milliseconds on a steady clock (or the test's clock).
    void setClock(Clock clock);
    qint64 now() const;
    // Forgets every count and the last check.
    void reset();

    // Whether logins from the address are refused now.
    bool isLockedOut(const QString& address) const;
    // The fifth failure in a row locks the address out for a while.
    void recordFailure(const QString& address);
    void recordSuccess(const QString& address);

    // True (and remembered) when the last activation check is long enough
    // ago to ask the server again.
    bool mayCheckActivation();

private:
    CLoginThrottle();

    struct SAddressState
    {
        int m_Failures = 0;
        qint64 m_LockedUntil = 0;
        qint64 m_LastFailure = 0;
    };

    void prune();

    Clock m_Clock;
    QHash<QString, SAddressState> m_States;
    qint64 m_LastActivationCheck = 0;
    bool m_ActivationChecked = false;
};
