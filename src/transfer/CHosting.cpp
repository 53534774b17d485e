#include "transfer/CHosting.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ALoginAccount.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/cont/ContQt.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CStatisticsPollerTask.h"

#include <memory>

namespace {

const QString kServicePath = QStringLiteral("/vxas/p1_as/p1a/service.htm");
const int kDocumentVersion = 1000;

// The text of an element as one line of XML: the three entities, and line
// breaks as character references. False for characters XML 1.0 cannot hold.
bool appendEscaped(const QString& text, QString& out)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\t': out += c; break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                return false;
            out += c;
        }
    }
    return true;
}

CHTTPImpl::CStatus unsentStatus()
{
    return CHTTPImpl::CStatus(QNetworkReply::UnknownNetworkError, 0, QStringLiteral("POST"), {}, QString());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

CTransferUrl CHosting::serviceUrl(const CTransferUrl& url)
{
    CTransferUrl service = url;
    service.setUserInfo(QString());
    service.resetQueryItems();
    service.setScheme(QStringLiteral("https"), url.getType());
    service.setPath(kServicePath);
    return service;
}

QByteArray CHosting::requestDocument(const QString& command, const QList<Argument>& arguments,
                                     const QDateTime& requestTime)
{
    QString text = QStringLiteral("<?xml version='1.0' encoding='utf-8'?><keldarine><version>%1</version>"
                                  "<command>%2</command><requesttime>%3</requesttime>")
                       .arg(kDocumentVersion)
                       .arg(command, requestTime.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    for (const Argument& argument : arguments) {
        text += QLatin1Char('<') + argument.first + QLatin1Char('>');
        if (!appendEscaped(argument.second, text))
            return QByteArray();
        text += QLatin1String("</") + argument.first + QLatin1Char('>');
    }
    text += QLatin1String("</keldarine>");
    return text.toUtf8();
}

int CHosting::post(const CTransferUrl& url, ATransfer::Job job, const QString& command,
                   const QList<Argument>& arguments, CXMLReader& reader, QByteArray& body, ATransfer& result,
                   bool& verifiedTls)
{
    verifiedTls = false;
    body.clear();
    const QByteArray document = requestDocument(command, arguments, QDateTime::fromMSecsSinceEpoch(qint64(CDBAPI::now()), Qt::UTC));
    if (document.isEmpty()) {
        KL_CRITICAL << "hosting request" << command << "holds a text XML cannot carry";
        result = ATransfer::makeProtocolError(false, job, ATransfer::eProtocolReadingSource, unsentStatus());
        return ATransfer::eHostServerErrorUnknownError;
    }

    const CTransferUrl target = serviceUrl(url);
    std::unique_ptr<CHTTPImpl> impl(new CHTTPImpl());
    impl->setRequestURL(target);
    impl->setAlsoDownloadErrors(true);
    CHTTPImpl* http = impl.get();
    // Redirects are not followed: the document carries passwords and goes
    // only where the host record says.
    evalWithEventLoop(waitForQObjectSignal1c<bool>(
        http, &CHTTPImpl::requestFinished, [http, &document]() { http->post(document); }, nullptr));
    const CHTTPImpl::CStatus status = http->getLastStatus();
    body = http->getData();

    if (!reader.loadInXMLByByteArray(body)) {
        KL_CRITICAL << "hosting request" << command << "failed:" << status << target.toLogString();
        if (status.error() != QNetworkReply::NoError || status.m_StatusCode != 200)
            result = ATransfer::makeNetworkError(false, job, status);
        else
            result = ATransfer::makeProtocolError(false, job, ATransfer::eProtocolUnexpectedHTMLPage, status);
        return status.m_StatusCode == 200 ? kUnusableReply : int(ATransfer::eHostServerErrorUnknownError);
    }
    bool found = false;
    const QString codeText = reader.getStringValue(QStringLiteral("errorcode"), QString(), &found);
    bool isNumber = false;
    const int code = codeText.trimmed().toInt(&isNumber);
    if (!found || !isNumber) {
        KL_CRITICAL << "hosting reply to" << command << "without error code" << target.toLogString();
        result = ATransfer::makeProtocolError(false, job, ATransfer::eProtocolUnexpectedHTMLPage, status);
        return kUnusableReply;
    }
    if (code != 0) {
        const QString message = reader.getStringValue(QStringLiteral("message"), QString());
        KL_CRITICAL << "hosting request" << command << "refused:" << code << message;
        result = ATransfer::makeHostServerError(false, job, ATransfer::HostServerErrorCode(code), message, status);
        return code;
    }
    result = ATransfer::makeNoError(false, job, status.m_StatusCode);
    CSettings* settings = CSettings::instance();
    const bool ignoringSslErrors = settings && settings->getSettingAsBool(CSetting::IgnoreSslErrors);
    verifiedTls = target.getScheme() == QLatin1String("https") && status.m_SslErrors.isEmpty() && !ignoringSslErrors;
    return 0;
}

int CHosting::newSpace(quint64 deviceId, const CTransferUrl& url, quint32 repositoryId, const QString& contract,
                       const QString& password, const QString& title, quint32 sizeEstimate,
                       const QString& publicKeyId, const QString& userName, const QString& email,
                       const QString& language, quint32 userId, bool hdrp, QString& reply,
                       const COptional<QString>& extra)
{
    QList<Argument> arguments{{QStringLiteral("deviceid"), QString::number(deviceId)},
                              {QStringLiteral("repositoryid"), QString::number(repositoryId)},
                              {QStringLiteral("contract"), contract},
                              {QStringLiteral("password"), password},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("sizeestimate"), QString::number(sizeEstimate)},
                              {QStringLiteral("publickeyid"), publicKeyId},
                              {QStringLiteral("username"), userName},
                              {QStringLiteral("email"), email},
                              {QStringLiteral("language"), language},
                              {QStringLiteral("userid"), QString::number(userId)},
                              {QStringLiteral("hdrp"), boolText(hdrp)}};
    if (extra)
        arguments.append({QStringLiteral("extra"), *extra});
    CXMLReader reader;
    QByteArray body;
    ATransfer result;
    bool verifiedTls = false;
    const int code = post(url, ATransfer::eCreateSpace, QStringLiteral("newspace"), arguments, reader, body, result,
                          verifiedTls);
    reply = code == 0 ? QString::fromUtf8(body) : QString();
    return code;
}

int CHosting::getSpaceStatistic(quint64 deviceId, QString& serverName, CTransferUrl url, const QString& ids,
                                const QString& metaTypes, CXMLReader& reader, ATransfer& result, bool* verifiedTls)
{
    if (verifiedTls)
        *verifiedTls = false;
    QByteArray body;
    bool tls = false;
    CXMLReader nameReply;
    int code = post(url, ATransfer::eStatistic, QStringLiteral("getServerName"),
                    {{QStringLiteral("deviceid"), QString::number(deviceId)}}, nameReply, body, result, tls);
    if (code != 0)
        return code;
    bool named = false;
    const QString name = nameReply.getStringValue(QStringLiteral("servername"), QString(), &named);
    if (!named) {
        KL_CRITICAL << "getServerName reply without servername" << serviceUrl(url).toLogString();
        result = ATransfer::makeProtocolError(false, ATransfer::eStatistic, ATransfer::eProtocolUnexpectedHTMLPage,
                                              result.getStatus());
        return kUnusableReply;
    }
    serverName = name;
    code = post(url, ATransfer::eStatistic, QStringLiteral("GetSpaceStatistik"),
                {{QStringLiteral("deviceid"), QString::number(deviceId)},
                 {QStringLiteral("servername"), serverName},
                 {QStringLiteral("spaceids"), ids},
                 {QStringLiteral("metatypes"), metaTypes}},
                reader, body, result, tls);
    if (code == 0 && verifiedTls)
        *verifiedTls = tls;
    return code;
}

void CHosting::installServices()
{
    CKL2Protocol::setNewSpaceService([](const CKL2Protocol::CNewSpaceRequest& request, QString& reply) {
        return newSpace(request.deviceID, request.url, request.repositoryID, request.contract, request.password,
                        request.title, request.sizeEstimate, request.publicKeyID, request.userName, request.email,
                        request.language, request.userID, request.hdrp, reply);
    });
    CStatisticsPollerTask::setStatisticsRequest([](const CTransferUrl& url, QString& name, CDBHostFlag::Flags,
                                                   const QString& ids, const QString& metaTypes, CXMLReader& reader,
                                                   ATransfer& result, bool& verifiedTls) {
        const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
        const quint64 deviceId = account ? account->getRegServerDeviceID() : 0;
        return getSpaceStatistic(deviceId, name, url, ids, metaTypes, reader, result, &verifiedTls);
    });
}
