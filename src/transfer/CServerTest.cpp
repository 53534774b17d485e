#include "transfer/CServerTest.h"

#include "RegServerCom/CRegServer.h"
#include "core/CTask.h"
#include "cryptography/CSAESWrapper.h"
#include "kernel/CGlobal.h"
#include "transfer/ATransfer.h"
#include "transfer/CHttpProtocol.h"
#include "transfer/CWebDAVCompatibilityTest.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>

namespace {

const int kPhraseTimedOut = 154;
const int kPhraseServerTestFailed = 208;
const int kPhraseEmptyResponse = 209;
const int kPhraseDecryptFailed = 210;
const int kPhraseEncryptFailed = 211;
const int kPingTimeoutMs = 30000;

bool isFinal(CServerTest::ServerTestResult status)
{
    return status == CServerTest::Passed || status == CServerTest::Timeout || status == CServerTest::Failed;
}

} // namespace

CServerTest::CServerTest() = default;

CServerTest::~CServerTest()
{
    cancelPing();
}

QByteArray CServerTest::pingDocument(const QDateTime& utc)
{
    return QByteArrayLiteral("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version>"
                             "<command>ping</command><requesttime>") +
           utc.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8() +
           QByteArrayLiteral("</requesttime></keldarine>");
}

QString CServerTest::getResultText() const
{
    QMutexLocker lock(&m_TextMutex);
    return m_ResultText;
}

KLPhraseID CServerTest::getPhraseID() const
{
    QMutexLocker lock(&m_TextMutex);
    return m_PhraseID;
}

QString CServerTest::getPhraseText() const
{
    QMutexLocker lock(&m_TextMutex);
    return m_PhraseText;
}

void CServerTest::setPhrase(int phraseID, const QString& phraseText)
{
    QMutexLocker lock(&m_TextMutex);
    m_PhraseID = static_cast<KLPhraseID>(phraseID);
    m_PhraseText = phraseText;
    m_ResultText = !phraseText.isNull() ? phraseText : CPhrase(phraseID).toString();
}

void CServerTest::testFinishedWith(ServerTestResult result)
{
    m_Status = result;
    emit testFinished();
}

void CServerTest::startTest(const CTransferUrl& url, bool reachabilityFlag)
{
    m_ReachabilityFlag = reachabilityFlag;
    switch (url.getType()) {
    case CTransferUrl::eDAV:
        setWebDavServer(url);
        return;
    case CTransferUrl::eKLP:
        setDAVOServer(url);
        return;
    case CTransferUrl::eKL2:
        KL_WARNING << "wrong type for klps test:" << url;
        setDAVOServer(url);
        return;
    default:
        // A caller that waits for testFinished must not wait for ever.
        klPrintAssert("false", __FILE__, __LINE__);
        m_Url = url;
        setPhrase(kPhraseServerTestFailed);
        testFinishedWith(Failed);
        return;
    }
}

void CServerTest::setDAVOServer(const CTransferUrl& url)
{
    if (m_Status == Running)
        klPrintAssert("m_Status != Running", __FILE__, __LINE__);
    m_Url = url;
    delete m_Ping;
    m_Ping = new CHttpProtocol;
    if (!connect(m_Ping, &CHttpProtocol::requestFinished, this, &CServerTest::onDAVOTestFinished))
        klPrintAssert("connect_result", __FILE__, __LINE__);

    const QByteArray document = pingDocument(QDateTime::currentDateTimeUtc());
    QByteArray encrypted;
    if (!CSAESWrapper::encryptForDAVO(&CTask::isApplicationRunning, document, m_Url.getPassword(), &encrypted)) {
        setPhrase(kPhraseEncryptFailed);
        KL_LOG << getResultText();
        testFinishedWith(Failed);
        return;
    }
    m_Url.setVXID(QString());
    m_Status = Running;
    m_Ping->post(encrypted, m_Url, kPingTimeoutMs);
}

void CServerTest::onDAVOTestFinished(bool error)
{
    if (m_Status != Running || !m_Ping)
        return;
    const CHTTPImpl::CStatus status = m_Ping->client()->getLastStatus();
    const QByteArray body = m_Ping->getLastContent();
    const ATransfer result = ATransfer::parseHostServerReply(body, status, QString(), false);
    const bool noFlags = !result.getHostServerStatus().isPresent() || !*result.getHostServerStatus();
    const bool refusal = result.getHostServerErrorCode() == ATransfer::eHostServerErrorAESDecryptionFailed && noFlags;

    if (!error && (!result.hasError() || (refusal && m_ReachabilityFlag))) {
        if (body.isEmpty()) {
            setPhrase(kPhraseEmptyResponse);
            testFinishedWith(Failed);
        } else if (refusal && m_ReachabilityFlag) {
            testFinishedWith(Passed);
        } else {
            QByteArray plain;
            if (CSAESWrapper::decryptFromDAVO(&CTask::isApplicationRunning, body, m_Url.getPassword(), &plain)) {
                testFinishedWith(Passed);
            } else {
                setPhrase(kPhraseDecryptFailed);
                testFinishedWith(Failed);
            }
        }
        return;
    }

    KL_LOG << result;
    if (result.getHostServerStatus().isPresent() && *result.getHostServerStatus()) {
        const CPhrase phrase = ATransfer::hostServerStatusToPhraseID(*result.getHostServerStatus());
        setPhrase(phrase.m_PhraseID, phrase.m_Argument.isEmpty() ? QString() : phrase.toString());
    } else if (result.getHostServerErrorCode() != 0) {
        const CPhrase phrase = ATransfer::hostServerErrorCodeToPhraseID(result.getHostServerErrorCode());
        setPhrase(phrase.m_PhraseID, phrase.m_Argument.isEmpty() ? QString() : phrase.toString());
    } else if (!status.m_ErrorString.isEmpty()) {
        const QPair<int, QString> phrase = m_Ping->client()->phraseID();
        QMutexLocker lock(&m_TextMutex);
        m_PhraseID = static_cast<KLPhraseID>(phrase.first);
        m_PhraseText = phrase.second;
        m_ResultText = status.m_ErrorString;
    } else {
        setPhrase(kPhraseServerTestFailed);
    }
    testFinishedWith(Failed);
}

void CServerTest::setWebDavServer(CTransferUrl url)
{
    if (m_Status == Running)
        klPrintAssert("m_Status != Running", __FILE__, __LINE__);
    m_Url = url;
    if (m_WebDavManager) {
        m_WebDavManager->onAbort();
        delete m_WebDavManager;
    }
    m_WebDavManager = new CWebDAVCompatibilityTestManager({url.getUrl()}, CRegServer::getDeviceName());
    bool ok = connect(m_WebDavManager, &CWebDAVCompatibilityTestManager::doTestFinished, this,
                      &CServerTest::onWebDAVTestFinished);
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    ok = connect(m_WebDavManager, &CWebDAVCompatibilityTestManager::doTestFailed, this,
                 &CServerTest::onWebDAVTestFailed);
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    ok = connect(m_WebDavManager, &CWebDAVCompatibilityTestManager::progress, this, &CServerTest::onProgress);
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    m_Status = Running;
    m_WebDavManager->onStartTests();
}

void CServerTest::onWebDAVTestFailed(const QString& host)
{
    KL_LOG << host;
    const QString incompatibility = m_WebDavManager ? m_WebDavManager->getLastIncompatibility() : QString();
    if (incompatibility.isEmpty()) {
        // No answer, or the credentials refused.
        setPhrase(kPhraseServerTestFailed);
    } else {
        // The server answered: blaming the network or the password would
        // send the user looking in the wrong place.
        setPhrase(kPhraseServerTestFailed, tr("The server answered, but is not compatible: %1").arg(incompatibility));
    }
    testFinishedWith(Failed);
}

void CServerTest::onWebDAVTestFinished()
{
    CWebDAVCompatibilityTestManager* manager = m_WebDavManager;
    m_WebDavManager = nullptr;
    if (manager) {
        manager->onAbort();
        // The manager emitted this signal as its last action: deleting it
        // later leaves its call frame intact.
        manager->deleteLater();
    }
    if (m_Status == Running)
        testFinishedWith(Passed);
}

void CServerTest::onProgress(int cnt, const QString& msg)
{
    Q_UNUSED(cnt)
    Q_UNUSED(msg)
}

void CServerTest::timedOut()
{
    if (m_Status == Running) {
        {
            QMutexLocker lock(&m_TextMutex);
            m_PhraseID = static_cast<KLPhraseID>(kPhraseTimedOut);
            m_PhraseText.clear();
            m_ResultText = CPhrase(kPhraseTimedOut).toString();
        }
        cancelPing();
        testFinishedWith(Timeout);
        return;
    }
    cancelPing();
}

void CServerTest::cancelPing()
{
    CWebDAVCompatibilityTestManager* manager = m_WebDavManager;
    CHttpProtocol* ping = m_Ping;
    m_WebDavManager = nullptr;
    m_Ping = nullptr;
    if (manager) {
        manager->onAbort();
        delete manager;
    }
    if (ping) {
        disconnect(ping, nullptr, this, nullptr);
        ping->abort();
        delete ping;
    }
}

// ---- thread form ----

CServerTestThread::~CServerTestThread()
{
    quit();
    wait();
}

void CServerTestThread::setWebDavServer(const QString& text, const CTransferUrl& url)
{
    m_Text = text;
    m_Url = url;
    m_DAVO = false;
}

void CServerTestThread::setDAVOServer(const CTransferUrl& url)
{
    m_Url = url;
    m_DAVO = true;
}

void CServerTestThread::run()
{
    auto* test = new CServerTest;
    {
        QMutexLocker lock(&m_Mutex);
        m_Test = test;
    }
    CTransferUrl url = m_Url;
    url.setScheme(url.getScheme(), m_DAVO ? CTransferUrl::eKLP : CTransferUrl::eDAV);
    connect(test, &CServerTest::testFinished, this, [this] { quit(); }, Qt::DirectConnection);
    test->startTest(url, false);
    if (!isFinal(test->getStatus()))
        exec();
    test->cancelPing();
    {
        QMutexLocker lock(&m_Mutex);
        // A time-out of the thread form may already stand.
        if (m_Result == CServerTest::Idle || m_Result == CServerTest::Running) {
            m_Result = test->getStatus();
            m_ResultText = test->getResultText();
            m_Phrase = qMakePair(test->getPhraseID(), test->getPhraseText());
        }
        m_Test = nullptr;
    }
    delete test;
}

void CServerTestThread::waitForCompletion(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (isFinal(getTestResult()))
            return;
        if (clock.elapsed() > limitMs) {
            QMutexLocker lock(&m_Mutex);
            if (m_Test) {
                // The test belongs to its thread: the time-out runs there.
                QMetaObject::invokeMethod(m_Test, "timedOut", Qt::QueuedConnection);
            }
            if (!isFinal(m_Result.load())) {
                // Until the queued time-out lands, or when no test was made.
                m_Result = CServerTest::Timeout;
                m_ResultText = CPhrase(kPhraseTimedOut).toString();
                m_Phrase = qMakePair(static_cast<KLPhraseID>(kPhraseTimedOut), QString());
            }
            return;
        }
        QThread::msleep(100);
    }
}

CServerTest::ServerTestResult CServerTestThread::getTestResult() const
{
    QMutexLocker lock(&m_Mutex);
    if (isFinal(m_Result.load()))
        return m_Result.load();
    return m_Test ? m_Test->getStatus() : m_Result.load();
}

QString CServerTestThread::getTestResultText() const
{
    QMutexLocker lock(&m_Mutex);
    if (isFinal(m_Result.load()))
        return m_ResultText;
    return m_Test ? m_Test->getResultText() : m_ResultText;
}

QPair<KLPhraseID, QString> CServerTestThread::getTestResultPhraseID() const
{
    QMutexLocker lock(&m_Mutex);
    if (isFinal(m_Result.load()))
        return m_Phrase;
    return m_Test ? qMakePair(m_Test->getPhraseID(), m_Test->getPhraseText()) : m_Phrase;
}
