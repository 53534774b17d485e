#include "core/CUpdateInfo.h"

#include "RegServerCom/CRegServer.h"
#include "app/CTranslations.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CTransferUrl.h"

#include <QDomDocument>
#include <QNetworkReply>

namespace {

// The text of the first element of that name anywhere in the document.
QString firstElementText(const QDomDocument& document, const QString& name)
{
    return document.elementsByTagName(name).item(0).toElement().text();
}

QString distributorCode()
{
    CRegServer* server = CKernel::sRegServer();
    return server ? server->getDistributor() : QString();
}

// Only an absolute web address with a host may become the link the user
// clicks: the document comes from the network.
bool isAcceptableDownloadUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

CUpdateInfo::CUpdateInfo(QObject* parent) : QObject(parent)
{
    if (!connect(CSwitchBoard::instance(), SIGNAL(initializeDataModels()), this, SLOT(initialize())))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CUpdateInfo::~CUpdateInfo()
{
    delete m_Request;
}

void CUpdateInfo::initialize()
{
    if (!connect(CSwitchBoard::instance(), SIGNAL(doUpdateAvailableChanged()), this,
                 SLOT(onUpdateAvailableChanged()), Qt::UniqueConnection))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (isUpdateReported())
        onUpdateAvailableChanged();
}

bool CUpdateInfo::isUpdateReported() const
{
    CRegServer* server = CKernel::sRegServer();
    return server && server->getUpdateAvailable() != 0;
}

bool CUpdateInfo::isVersionExpired() const
{
    CRegServer* server = CKernel::sRegServer();
    return server && server->getVersionExpired();
}

bool CUpdateInfo::isChecking() const
{
    return m_Request && m_Request->isRunning();
}

QUrl CUpdateInfo::getUrl() const
{
    if (!m_Url.isValid())
        klPrintAssert("m_Url.isValid()", __FILE__, __LINE__);
    return m_Url;
}

void CUpdateInfo::setMessage(const QString& message)
{
    if (message == m_Message)
        return;
    m_Message = message;
    emit messageChanged();
}

void CUpdateInfo::onUpdateAvailableChanged()
{
    CSettings* settings = CSettings::instance();
    const bool enabled = settings && settings->getSettingAsBool(CSetting::CheckForUpdates);
    if (enabled || isVersionExpired()) {
        requestUpdateDocument();
        return;
    }
    m_CheckState = CS_Idle;
    KL_INFO << "Update globally disabled";
    setMessage(QObject::tr("Update Disabled"));
}

void CUpdateInfo::onCheckForUpdates()
{
    m_CheckState = CS_User;
    onUpdateAvailableChanged();
}

void CUpdateInfo::requestUpdateDocument()
{
    if (m_Request && m_Request->isRunning()) {
        // The aborted check ends later, and its end is no answer to the new
        // one: it goes with its own request object.
        disconnect(m_Request, nullptr, this, nullptr);
        m_Request->abort();
        m_Request->deleteLater();
        m_Request = nullptr;
    }
    if (!m_Request) {
        m_Request = new CHttpProtocol();
        if (!connect(m_Request, &CHttpProtocol::requestFinished, this, &CUpdateInfo::onRequestFinished))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    CSettings* settings = CSettings::instance();
    QString platform;
    if (settings)
        platform = settings->getPlatform(nullptr, nullptr) + settings->getLinuxInstallType();
    quint64 deviceID = 0;
    if (CRegServer* server = CKernel::sRegServer())
        deviceID = server->getRegServerDeviceID();
    const CTransferUrl url = CTransferUrl::mkUpdateUrl(CVersionNumber().toExtendedKernelString(),
                                                       CTranslations::instance()->currentAppLanguageCode(), platform, distributorCode(),
                                                       quint32(deviceID));
    m_Request->download(url, CHTTPImpl::CDownloadRange(), 0);
}

void CUpdateInfo::onRequestFinished(bool error)
{
    if (!error) {
        evaluateBody(m_Request ? m_Request->getLastContent() : QByteArray());
        return;
    }
    KL_INFO << "update check failed:" << (m_Request ? m_Request->client()->getLastStatus().m_ErrorString : QString());
    if (m_CheckState != CS_User)
        return;
    const QNetworkReply::NetworkError networkError =
        m_Request ? m_Request->client()->getLastStatus().error() : QNetworkReply::UnknownNetworkError;
    if (networkError == QNetworkReply::ContentNotFoundError)
        setMessage(QString());
    else
        setMessage(QObject::tr("Failed to Check for updates"));
    m_CheckState = CS_Automatic;
}

void CUpdateInfo::showNoUpdateAvailable()
{
    if (m_CheckState == CS_User) {
        m_CheckState = CS_Automatic;
        setMessage(QObject::tr("No updates available"));
    } else {
        m_CheckState = CS_Idle;
    }
}

void CUpdateInfo::evaluateBody(const QByteArray& reply)
{
    if (m_CheckState == CS_Idle)
        return;
    if (m_CheckState == CS_Automatic && !isUpdateReported())
        return;

    const int zero = reply.indexOf('\0');
    const QString body = QString::fromUtf8(zero < 0 ? reply : reply.left(zero));
    if (body.isEmpty()) {
        showNoUpdateAvailable();
        return;
    }
    QDomDocument document;
    if (!document.setContent(body)) {
        KL_CRITICAL << "cannot read updateXML" << body;
        showNoUpdateAvailable();
        return;
    }
    m_AvailableVersion = CVersionNumber::readKernelString(firstElementText(document, QStringLiteral("number")));
    QString urlText = firstElementText(document, QStringLiteral("url"));
    const QString update = firstElementText(document, QStringLiteral("update"));

    const CVersionNumber own;
    if (update != QLatin1String("test")) {
        if (update == QLatin1String("no") || m_AvailableVersion.getBuild() == own.getBuild() ||
            m_AvailableVersion < own) {
            setMessage(QString());
            return;
        }
    }

    urlText.replace(QLatin1String("----"), distributorCode());
    const QUrl url(urlText, QUrl::TolerantMode);
    if (!isAcceptableDownloadUrl(url)) {
        KL_WARNING << "update document names no usable download page:" << urlText.left(200);
        showNoUpdateAvailable();
        return;
    }
    m_Url = url;
    setMessage(QStringLiteral("<a href=\"%1\"><font color='#ffffff'>%2</font></a>")
                   .arg(m_Url.toString(QUrl::FullyEncoded).toHtmlEscaped(), QObject::tr("Update available")));

    CSettings* settings = CSettings::instance();
    const CVersionNumber ignored =
        CVersionNumber::readKernelString(settings ? settings->getSettingAsString(CSetting::IgnoreVersion) : QString());
    const bool ignoredIsOlder =
        ignored.getBuild() != m_AvailableVersion.getBuild() && ignored < m_AvailableVersion;
    if (isVersionExpired() || m_CheckState == CS_User || ignoredIsOlder) {
        emit showDialog(QObject::tr("There is an update to version %1 available").arg(m_AvailableVersion.toGuiString(true)));
    } else {
        KL_INFO << "update is disabled" << ignored.toGuiString(true) << m_AvailableVersion.toGuiString(true);
    }
}

void CUpdateInfo::onDontShowAgainClick(bool check)
{
    CSettings* settings = CSettings::instance();
    if (check) {
        m_CheckState = CS_Idle;
        if (settings)
            settings->setSetting(CSetting::IgnoreVersion, m_AvailableVersion.toKernelString());
    } else {
        m_CheckState = CS_Automatic;
        if (settings)
            settings->removeSetting(CSetting::IgnoreVersion);
    }
}
