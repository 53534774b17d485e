// The super-PIN commands as plain HTTP requests to a base URL: each command is
// a POST of a JSON object to "<base>/<command>", answered by a JSON object
// whose "result" is the registration result code. It stands in for the
// registration transport, which replaces it behind ASuperPinServer.
#pragma once

#include "cryptography/ASuperPinServer.h"

#include <QUrl>
#include <QVariantMap>

class CSuperPinHttpServer : public ASuperPinServer
{
public:
    explicit CSuperPinHttpServer(const QUrl& baseUrl);

    int superpinexchange(const QString& hash, QString& package, quint64& capability, QString& recoveryData,
                         const CSuperPinCredentials* credentials) override;
    int queryCapability(const QString& action, quint64 capability, quint64* current, quint64* server) override;

    QUrl baseUrl() const { return m_BaseUrl; }

private:
    // Blocks the calling thread (running its events) until the reply is in or
    // the time-out has passed; RC_NoConnection when no JSON object came back.
    int post(const QString& command, const QVariantMap& request, QVariantMap& reply) const;

    QUrl m_BaseUrl;
};
