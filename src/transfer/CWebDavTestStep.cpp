#include "transfer/CWebDavTestStep.h"

#include "kernel/CGlobal.h"
#include "transfer/CWebDAVSteps.h"

#include <QAbstractState>
#include <QMetaEnum>
#include <QSignalTransition>

namespace {

// Fixed for every test, so a later run of the same server finds and removes
// what an interrupted run left. The files' names hold a blank, a "%" and a
// "#", as Space names may: a server that mishandles them in requests or
// loses them in its listings is found before a Space goes there.
const QString kMissingFolder = QStringLiteral("5c1e7a0b93d24f68a1c0e9b7d3f25a84/");
const QString kProbeFolder = QStringLiteral("a93b0c27e4d1f58b6c2a7e09d1b34f5c/");
const QString kFirstFile = QStringLiteral("0f4d8e2a6b1c93e57d0a2b4c6e8f1a3d %#");
const QString kSecondFile = QStringLiteral("7e2b5d9c1a3f08e46b7d2c5a9e1f3b0d %#");
const QString kMovedFile = QStringLiteral("d8c3a1f6e0b947d25a6c8e1b3f0d7a92 %#");
const QByteArray kContent1("3a7f1c9e5b2d8a40e6c1f7b3d9a5e2c8");
const QByteArray kContent2("b6e0d4a8c2f1975e3d0b8a6c4e2f1d97");
const QByteArray kContent3("e1c5a9d3f7b20864c9e3a7d1b5f08c62");

} // namespace

CWebDavTestStep::CWebDavTestStep(const QString& name, QSharedPointer<CHTTPImpl> http, const QUrl& url,
                                 const QString& resultName, int progressNumber, QState* parent)
    : CNetworkRequestStep(std::move(http), parent)
    , m_Url(url)
    , m_ProgressNumber(progressNumber)
    , m_Result(resultName)
{
    if (!m_Client)
        klPrintAssert("m_HttpImpl", __FILE__, __LINE__);
    setObjectName(name);
}

const QString& CWebDavTestStep::missingFolderName() { return kMissingFolder; }
const QString& CWebDavTestStep::probeFolderName() { return kProbeFolder; }
const QString& CWebDavTestStep::firstFileName() { return kFirstFile; }
const QString& CWebDavTestStep::secondFileName() { return kSecondFile; }
const QString& CWebDavTestStep::movedFileName() { return kMovedFile; }
const QByteArray& CWebDavTestStep::content1() { return kContent1; }
const QByteArray& CWebDavTestStep::content2() { return kContent2; }
const QByteArray& CWebDavTestStep::content3() { return kContent3; }

void CWebDavTestStep::connectState(QAbstractState* succeededTarget, QAbstractState* failedTarget,
                                   QAbstractState* retryTarget)
{
    if (succeededTarget)
        addTransition(this, &CWebDavTestStep::succeeded, succeededTarget);
    if (failedTarget)
        addTransition(this, &CWebDavTestStep::failed, failedTarget);
    if (retryTarget)
        addTransition(this, &CWebDavTestStep::retry, retryTarget);
}

void CWebDavTestStep::onEntry(QEvent* event)
{
    CNetworkRequestStep::onEntry(event);
    m_Result.reset();
    emit progress(m_ProgressNumber, objectName());
    if (m_Client)
        start(m_Url);
}

void CWebDavTestStep::handleRedirect(bool failed)
{
    Q_UNUSED(failed)
    m_Result.m_Redirected = true;
    emit this->failed();
}

void CWebDavTestStep::handleFinished(bool failed)
{
    const int status = m_Client->getLastStatusCode();
    const int networkError = m_Client->error();
    if (status < 200 || status > 299)
        m_Result.m_Data = m_Client->getData();
    const bool passed = evaluate(failed, status);
    m_Result.m_Passed = passed;
    m_Result.m_Status = status;
    m_Result.m_NetworkError = networkError;
    if (passed)
        emit succeeded();
    else if (retryToBeDone())
        emit retry();
    else
        emit this->failed();
}

bool CWebDavTestStep::retryToBeDone()
{
    if (m_RetryCount <= 1) {
        ++m_RetryCount;
        return true;
    }
    return false;
}

QUrl CWebDavTestStep::appended(const QUrl& url, const QString& name)
{
    QUrl target = url;
    target.setUserInfo(QString());
    if (!name.isEmpty())
        target.setPath(url.path(QUrl::FullyDecoded) + name, QUrl::DecodedMode);
    return target;
}

void CWebDavTestStep::setTarget(const QUrl& url, const QString& name)
{
    m_Client->setRequestURL(CTransferUrl(appended(url, name), CTransferUrl::eDAV));
}

// ---- the step classes ----

void CPre1::start(QUrl url)
{
    setTarget(url, QString());
    m_Client->mkcol();
}
bool CPre1::evaluate(bool failed, int status) { return notFailedOr405(failed, status); }

void CTest1::start(QUrl url)
{
    setTarget(url, missingFolderName());
    m_Client->propfind(CHTTPImpl::eQueryProperties, 0);
}
bool CTest1::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CTest2::start(QUrl url)
{
    setTarget(url, probeFolderName());
    m_Client->mkcol();
}
bool CTest2::evaluate(bool failed, int status) { return notFailedOr405(failed, status); }

void CTest3::start(QUrl url)
{
    setTarget(url, probeFolderName());
    m_Client->propfind(CHTTPImpl::eQueryProperties, 0);
}
bool CTest3::evaluate(bool failed, int status) { return !failed && status != 404; }

void CTest4::start(QUrl url)
{
    setTarget(url, probeFolderName());
    m_Client->mkcol();
}
bool CTest4::evaluate(bool failed, int status) { return notFailedOr405(failed, status); }

void CTest5::start(QUrl url)
{
    setTarget(url, firstFileName());
    m_Client->put(content1(), true);
}
bool CTest5::evaluate(bool failed, int status) { return notFailedAnd2xx(failed, status); }

void CTest6::start(QUrl url)
{
    setTarget(url, firstFileName());
    m_Client->put(content2(), true);
}
bool CTest6::evaluate(bool failed, int status) { return notFailedAnd2xx(failed, status); }

void CTest7::start(QUrl url)
{
    setTarget(url, secondFileName());
    m_Client->put(content3(), true);
}
bool CTest7::evaluate(bool failed, int status) { return notFailedAnd201Or204(failed, status); }

void CTest8::start(QUrl url)
{
    setTarget(url, firstFileName());
    m_Client->move(CTransferUrl(appended(url, movedFileName()), CTransferUrl::eDAV), false);
}
bool CTest8::evaluate(bool failed, int status) { return notFailedAnd201Or204(failed, status); }

void CTest9::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->move(CTransferUrl(appended(url, secondFileName()), CTransferUrl::eDAV), false);
}
bool CTest9::evaluate(bool failed, int status) { return !failed && status == 412; }

void CTest10::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->head();
}
bool CTest10::evaluate(bool failed, int status)
{
    const bool passed = !failed && status == 200;
    bool ok = false;
    const qint64 length = m_Client->getLastStatusHeader(QByteArrayLiteral("Content-Length")).toLongLong(&ok);
    m_Result.insertAttribute(QLatin1String("VERIFICATIONWITHHEAD"),
                             passed && ok && length == content3().size());
    return passed;
}

void CTest11::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->get(CHTTPImpl::CDownloadRange(0, content2().size() / 2), nullptr);
}
bool CTest11::evaluate(bool failed, int status)
{
    const bool passed = notFailedAnd2xx(failed, status);
    bool overwrite = false;
    bool progress = false;
    if (passed) {
        const QByteArray body = m_Client->getData();
        const int half = content2().size() / 2;
        const QByteArray head2 = content2().left(half);
        const QByteArray head1 = content1().left(half);
        overwrite = body.startsWith(head2);
        if (overwrite)
            progress = body == head2;
        else if (body.startsWith(head1))
            progress = body == head1;
    }
    m_Result.insertAttribute(QLatin1String("UPLOADOVERWRITEENABLED"), overwrite);
    m_Result.insertAttribute(QLatin1String("PROGRESSENABLED"), progress);
    return passed;
}

void CTest12::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->get(CHTTPImpl::CDownloadRange(0, 0), nullptr);
}
bool CTest12::evaluate(bool failed, int status)
{
    if (!notFailedAnd2xx(failed, status))
        return false;
    const QByteArray body = m_Client->getData();
    return body == content1() || body == content2();
}

void CTest13::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->del();
}
bool CTest13::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CTest14::start(QUrl url)
{
    setTarget(url, QString());
    m_Client->propfind(CHTTPImpl::eQueryListing, 1);
}
bool CTest14::evaluate(bool failed, int status)
{
    // Read as the log's page listings are read: the second file must come
    // back under its own name, and with its size, by which a reader tells
    // a file too large for any message from a proxy's slip.
    QStringList names;
    QList<qint64> sizes;
    const bool listed = !failed && status == 207 && parseListedNames(m_Client->getData(), names, &sizes);
    const int second = listed ? names.indexOf(secondFileName()) : -1;
    const bool sized = second >= 0 && sizes.value(second, -1) >= 0;
    m_Result.insertAttribute(QLatin1String("NAMESLISTED"), second >= 0);
    m_Result.insertAttribute(QLatin1String("SIZESLISTED"), sized);
    return sized;
}

void CCleanup1Test::start(QUrl url)
{
    setTarget(url, probeFolderName());
    m_Client->del();
}
bool CCleanup1Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CCleanup2Test::start(QUrl url)
{
    setTarget(url, missingFolderName());
    m_Client->del();
}
bool CCleanup2Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CCleanup3Test::start(QUrl url)
{
    setTarget(url, firstFileName());
    m_Client->del();
}
bool CCleanup3Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CCleanup4Test::start(QUrl url)
{
    setTarget(url, secondFileName());
    m_Client->del();
}
bool CCleanup4Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CCleanup5Test::start(QUrl url)
{
    setTarget(url, movedFileName());
    m_Client->del();
}
bool CCleanup5Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

void CCleanup6Test::start(QUrl url)
{
    setTarget(url, QString());
    m_Client->del();
}
bool CCleanup6Test::evaluate(bool failed, int status) { return notFailedOr404(failed, status); }

QDebug operator<<(QDebug debug, const CWebDavTestStep* step)
{
    if (!step)
        return debug;
    const CWebDavTestStep::CResult& result = step->getResult();
    debug << result.m_Name;
    if (result.m_Status == -1 || !result.m_Passed)
        debug << "error";
    debug << "Status:" << result.m_Status;
    if (result.m_NetworkError != 0)
        debug << "Error:"
              << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(result.m_NetworkError);
    for (auto it = result.m_Attributes.constBegin(); it != result.m_Attributes.constEnd(); ++it)
        debug << "\nAttribute  :" << it.key() << "->" << it.value();
    if (!result.m_Passed)
        debug << "\nData: " << result.m_Data;
    return debug;
}
