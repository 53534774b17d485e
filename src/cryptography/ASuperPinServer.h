// The two registration-server commands the super PIN uses, "superpinexchange"
// and "querycapability". The registration client's command builder
// implements them (CRegServerSuperPin); tests put doubles in its place.
#pragma once

#include <QString>
#include <QtGlobal>

// The credentials of a request made before login: the secret's password hash
// (the super-PIN hash when the secret is a super PIN) and the device of the
// current login.
struct CSuperPinCredentials
{
    QString m_PasswordHash;
    quint64 m_DeviceID = 0;
    QString m_RegServerName;
    QString m_Distributor;
};

class ASuperPinServer
{
public:
    // Registration result codes the super PIN tells apart.
    enum Result
    {
        RC_Ok = 0,
        RC_NoConnection = -1,
        RC_AccessDenied = -3,
        RC_UnknownCommand = -1014,
    };

    static constexpr int c_TimeoutMs = 5000;

    virtual ~ASuperPinServer() = default;

    // "superpinexchange" with "hash" and "package", authorised as the
    // logged-in account when credentials is null. On 0 the reply's
    // "capability", "package" and "recoverydata" (empty when absent) replace
    // the arguments; otherwise they are left and the code is returned.
    virtual int superpinexchange(const QString& hash, QString& package, quint64& capability, QString& recoveryData,
                                 const CSuperPinCredentials* credentials) = 0;
    // "querycapability" with "action" and "capability", as the logged-in
    // account; the out-pointers may be null.
    virtual int queryCapability(const QString& action, quint64 capability, quint64* current, quint64* server) = 0;
};
