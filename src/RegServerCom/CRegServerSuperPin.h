// The super PIN's two registration commands, "superpinexchange" and
// "querycapability", sent by the command builder as authorised requests of
// the current account, or, before a login, of registration data made for the
// one request from the caller's credentials.
//
// It is the super PIN's server by default. The command builder reads the
// server list of the registration client, so while that client does not
// exist (early at boot, late at exit) every command answers RC_NoConnection
// and nothing brings the client into being.
#pragma once

#include "cryptography/ASuperPinServer.h"

class CRegServerSuperPin final : public ASuperPinServer
{
public:
    int superpinexchange(const QString& hash, QString& package, quint64& capability, QString& recoveryData,
                         const CSuperPinCredentials* credentials) override;
    int queryCapability(const QString& action, quint64 capability, quint64* current, quint64* server) override;
};
