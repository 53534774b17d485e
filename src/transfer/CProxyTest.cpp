#include "transfer/CProxyTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "kernel/CGlobal.h"
#include "transfer/ATransfer.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CTransferUrl.h"

#include <QMutexLocker>
#include <QNetworkProxyQuery>

#include <memory>

namespace {

// The ping URL of the account's registration server, or of the
// distributor's file when the registration names none; invalid when
// neither gives an http or https URL.
CTransferUrl pingUrl()
{
    const QString text = ALoginAccount::current()->getPingUrl();
    CTransferUrl url;
    if (text.isEmpty())
        return url;
    url.setUrl(text);
    const QString scheme = url.getUrl().scheme().toLower();
    if (!url.getUrl().isValid() || url.getHost().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        KL_WARNING << "no usable ping URL for the proxy test";
        return CTransferUrl();
    }
    return url;
}

} // namespace

CProxyTest::CProxyTest(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<CProxyTest::ProxyTestResult>("CProxyTest::ProxyTestResult");
    makePing();
}

CProxyTest::~CProxyTest()
{
    if (m_Ping) {
        disconnect(m_Ping, nullptr, this, nullptr);
        m_Ping->abort();
        delete m_Ping;
        m_Ping = nullptr;
    }
}

void CProxyTest::makePing()
{
    m_Ping = new CHttpProtocol;
    m_Ping->setParent(this);
    if (!connect(m_Ping, &CHttpProtocol::requestFinished, this, &CProxyTest::onPingFinished))
        klPrintAssert("result", __FILE__, __LINE__);
}

void CProxyTest::setStatus(ProxyTestResult status)
{
    if (m_Status.exchange(status) != status)
        emit doStatusChanged(status);
}

QString CProxyTest::message() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Message;
}

void CProxyTest::setMessage(const QString& message)
{
    QMutexLocker lock(&m_Mutex);
    m_Message = message;
}

int CProxyTest::hostServerStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_HostServerStatus;
}

int CProxyTest::hostServerErrorCode() const
{
    QMutexLocker lock(&m_Mutex);
    return m_HostServerErrorCode;
}

CHTTPImpl::CStatus CProxyTest::httpStatus() const
{
    QMutexLocker lock(&m_Mutex);
    return m_HttpStatus;
}

bool CProxyTest::isPingRunning() const
{
    return m_Ping && m_Ping->isRunning();
}

void CProxyTest::finishWith(ProxyTestResult status, const QString& message)
{
    setMessage(message);
    setStatus(status);
    emit doTestFinished(status, message);
}

void CProxyTest::startTest(CIniFileSettings::proxyConfig config)
{
    if (m_Ping->isRunning()) {
        // The ping of an earlier run cannot be reused before it has wound
        // down, and its end must not decide this run: it goes its own way
        // and is deleted when it ends.
        CHttpProtocol* earlier = m_Ping;
        disconnect(earlier, nullptr, this, nullptr);
        connect(earlier, &CHttpProtocol::requestFinished, earlier, &QObject::deleteLater);
        earlier->abort();
        makePing();
    }
    setMessage(tr("Unknown Error"));
    setStatus(Running);

    if (config.type == CIniFileSettings::ENoProxy) {
        finishWith(CompletedOK, QString());
        return;
    }

    CTransferUrl ping;
    if (config.type == CIniFileSettings::EPacFile) {
        CNetworkSettings* settings = CNetworkSettings::instance();
        settings->clearPacCache();
        if (config.pacFile.isEmpty()) {
            finishWith(UnknownError, tr("Empty Proxy Configuration URI"));
            return;
        }
        std::unique_ptr<CAutoConfigProxyFactory> factory(settings->getProxyFactoryForPacfile(config.pacFile));
        if (!factory) {
            finishWith(CouldNotReadPacFile, tr("Could not read Pac File"));
            return;
        }
        ping = pingUrl();
        if (ping.isEmpty()) {
            finishWith(UnknownError, tr("Unknown Error"));
            return;
        }
        // Only whether the script can answer for the ping URL matters here.
        factory->queryProxy(QNetworkProxyQuery(ping.getUrl(), QNetworkProxyQuery::UrlRequest));
        if (factory->hasScriptError()) {
            finishWith(RequestProxyFailed, tr("Failed to request proxy for \"%1\"").arg(ping.getHost()));
            return;
        }
    } else {
        ping = pingUrl();
        if (ping.isEmpty()) {
            finishWith(UnknownError, tr("Unknown Error"));
            return;
        }
    }

    m_Ping->setProxy(config);
    ping.setVXID(QString());
    m_Ping->download(ping, CHTTPImpl::CDownloadRange(), 0);
}

void CProxyTest::onPingFinished(bool error)
{
    // A test ended by timedOut or abort keeps its result: the aborted
    // ping's failure decides nothing.
    if (status() != Running) {
        emit doPingEnded();
        return;
    }
    const CHTTPImpl::CStatus httpStatus = m_Ping->client()->getLastStatus();
    const ATransfer result = ATransfer::parseHostServerReply(m_Ping->getLastContent(), httpStatus, QString(), false);
    if (!error && !result.hasError()) {
        finishWith(CompletedOK, QString());
        emit doPingEnded();
        return;
    }

    KL_LOG << result;
    cancelPing();
    const int flags = result.getHostServerStatus().isPresent() ? int(*result.getHostServerStatus()) : 0;
    const int code = int(result.getHostServerErrorCode());
    {
        QMutexLocker lock(&m_Mutex);
        m_HostServerStatus = flags;
        m_HostServerErrorCode = code;
        m_HttpStatus = result.getStatus();
    }
    ProxyTestResult status = UnknownError;
    QString text = message();
    if (result.getProtocolError() == ATransfer::eProtocolUnexpectedHTMLPage) {
        status = UnknownWebSite;
        text = tr("Keldarine has been redirected to an unknown website");
    } else if (flags != 0) {
        status = BadHostServerStatus;
        text = ATransfer::hostServerStatusToString(ATransfer::HostServerStatus(QFlag(flags)));
    } else if (code != 0) {
        status = HostServerError;
        text = ATransfer::hostServerErrorCodeToString(ATransfer::HostServerErrorCode(code));
    } else if (result.getStatus().error() == QNetworkReply::ProxyAuthenticationRequiredError) {
        status = ProxyAuthenticationRequiredError;
        text = result.getStatus().m_ErrorString;
    } else if (!result.getStatus().m_ErrorString.isEmpty()) {
        status = NetworkError;
        text = result.getStatus().m_ErrorString;
    }
    finishWith(status, text);
    emit doPingEnded();
}

void CProxyTest::endEarly(ProxyTestResult status, const QString& message)
{
    const ProxyTestResult current = this->status();
    if (current != Running && current != NotStarted)
        return;
    cancelPing();
    setMessage(message);
    setStatus(status);
}

void CProxyTest::timedOut()
{
    endEarly(TimedOut, tr("Timeout"));
}

void CProxyTest::abort()
{
    endEarly(Aborted, tr("Aborted"));
}

void CProxyTest::cancelPing()
{
    if (m_Ping)
        m_Ping->abort();
}
