#include "core/CNetworkStateServices.h"

#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

CNetworkStateStandIn::CNetworkStateStandIn(const QUrl& pingUrl, int timeoutMs)
    : m_PingUrl(pingUrl)
    , m_TimeoutMs(timeoutMs)
{
}

QUrl CNetworkStateStandIn::pingUrl() const
{
    if (!m_PingUrl.isEmpty())
        return m_PingUrl;
    CSettings* settings = CSettings::instance();
    return settings ? QUrl(settings->getDistributorData().m_PingUrl) : QUrl();
}

int CNetworkStateStandIn::pingRegServer(const QString& userName)
{
    Q_UNUSED(userName)
    const QUrl url = pingUrl();
    if (!url.isValid() || url.isEmpty())
        return s_NoReply;

    // Waits here, on the caller's thread, like the registration client's
    // ping does; a manager of its own keeps the call free of thread ties.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(m_TimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    int result = 0;
    if (!reply->isFinished()) {
        KL_LOG << "ping of" << url.toString(QUrl::RemoveUserInfo) << "timed out";
        reply->abort();
        result = s_NoReply;
    } else if (reply->error() != QNetworkReply::NoError &&
               reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
        // No HTTP answer at all; an HTTP error status is still a reply.
        KL_LOG << "ping of" << url.toString(QUrl::RemoveUserInfo) << "failed:" << reply->errorString();
        result = s_NoReply;
    }
    delete reply;
    return result;
}

bool CNetworkStateStandIn::isSpaceManagerInitialized()
{
    return CKernel::isSpaceManagerInitialized();
}

void CNetworkStateStandIn::toggleTransferTasks()
{
    if (CSpaceManager::exists())
        CSpaceManager::instance()->toggleTransferTasks();
}

void CNetworkStateStandIn::unscheduleTransferTasks()
{
    if (CSpaceManager::exists())
        CSpaceManager::instance()->unscheduleTransferTasks();
}

void CNetworkStateStandIn::checkNetworkVolumeSpaces()
{
    if (CSpaceManager::exists())
        CSpaceManager::instance()->checkNetworkVolumeSpaces();
}
