#include "cryptography/CSuperPinHttpServer.h"

#include "kernel/CGlobal.h"
#include "platform/json/CJson.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

QString clientVersion()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(KL_VERSION_MAJOR)
        .arg(KL_VERSION_MINOR)
        .arg(KL_VERSION_PATCH)
        .arg(KL_VERSION_BUILD);
}

quint64 toUInt64(const QVariant& value)
{
    bool ok = false;
    const quint64 result = value.toULongLong(&ok);
    return ok ? result : 0;
}

} // namespace

CSuperPinHttpServer::CSuperPinHttpServer(const QUrl& baseUrl)
    : m_BaseUrl(baseUrl)
{
}

int CSuperPinHttpServer::superpinexchange(const QString& hash, QString& package, quint64& capability,
                                          QString& recoveryData, const CSuperPinCredentials* credentials)
{
    QVariantMap request;
    request.insert(QStringLiteral("version"), clientVersion());
    request.insert(QStringLiteral("hash"), hash);
    request.insert(QStringLiteral("package"), package);
    if (credentials) {
        QVariantMap auth;
        auth.insert(QStringLiteral("hash"), credentials->m_PasswordHash);
        auth.insert(QStringLiteral("device"), QString::number(credentials->m_DeviceID));
        auth.insert(QStringLiteral("server"), credentials->m_RegServerName);
        auth.insert(QStringLiteral("distributor"), credentials->m_Distributor);
        request.insert(QStringLiteral("auth"), auth);
    }
    QVariantMap reply;
    const int result = post(QStringLiteral("superpinexchange"), request, reply);
    if (result != RC_Ok)
        return result;
    capability = toUInt64(reply.value(QStringLiteral("capability")));
    package = reply.value(QStringLiteral("package")).toString();
    recoveryData = reply.value(QStringLiteral("recoverydata")).toString();
    return RC_Ok;
}

int CSuperPinHttpServer::queryCapability(const QString& action, quint64 capability, quint64* current,
                                         quint64* server)
{
    QVariantMap request;
    request.insert(QStringLiteral("version"), clientVersion());
    request.insert(QStringLiteral("action"), action);
    request.insert(QStringLiteral("capability"), QString::number(capability));
    QVariantMap reply;
    const int result = post(QStringLiteral("querycapability"), request, reply);
    if (result != RC_Ok)
        return result;
    if (current)
        *current = toUInt64(reply.value(QStringLiteral("capability")));
    if (server)
        *server = toUInt64(reply.value(QStringLiteral("server-capability")));
    return RC_Ok;
}

int CSuperPinHttpServer::post(const QString& command, const QVariantMap& request, QVariantMap& reply) const
{
    if (!m_BaseUrl.isValid() || m_BaseUrl.isEmpty()) {
        KL_WARNING << "No registration server address for" << command;
        return RC_NoConnection;
    }
    QUrl url = m_BaseUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + command);

    QNetworkAccessManager manager;
    QNetworkRequest httpRequest(url);
    httpRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    httpRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    bool ok = false;
    const QByteArray body = CJson::serialize(request, &ok);
    if (!ok)
        return RC_NoConnection;

    QNetworkReply* httpReply = manager.post(httpRequest, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(httpReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(c_TimeoutMs);
    if (!httpReply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    int result = RC_NoConnection;
    if (!httpReply->isFinished()) {
        KL_WARNING << "Registration server request timed out:" << command;
        httpReply->abort();
    } else if (httpReply->error() != QNetworkReply::NoError) {
        KL_WARNING << "Registration server request failed:" << command << httpReply->errorString();
    } else {
        bool parsed = false;
        const QVariant value = CJson::parse(httpReply->readAll(), &parsed);
        if (parsed && value.type() == QVariant::Map) {
            reply = value.toMap();
            bool isNumber = false;
            result = reply.value(QStringLiteral("result")).toInt(&isNumber);
            if (!isNumber)
                result = RC_NoConnection;
        } else {
            KL_WARNING << "Registration server reply is no JSON object:" << command;
        }
    }
    delete httpReply;
    return result;
}
