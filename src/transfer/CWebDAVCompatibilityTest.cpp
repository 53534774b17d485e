#include "transfer/CWebDAVCompatibilityTest.h"

#include "cryptography/CHashMd5.h"
#include "kernel/CGlobal.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSignalTransition>
#include <QStringList>

namespace {

// Basic credentials over plain http can be read on the way: say so once per
// server, unless the server is this machine.
void warnPlainCredentials(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("dav"))
        return;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const QHostAddress address(host);
    if (host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()))
        return;
    static QMutex mutex;
    static QSet<QString> warned;
    const QString origin = QStringLiteral("%1:%2").arg(host).arg(url.port());
    {
        QMutexLocker lock(&mutex);
        if (warned.contains(origin))
            return;
        warned.insert(origin);
    }
    KL_WARNING << "credentials are sent unencrypted over plain http to" << origin;
}

} // namespace

QString generateSubfolder(const QUrl& url, const QString& userName, const QString& label)
{
    const QString host = url.host(QUrl::FullyDecoded);
    const QString text = url.port() < 1
                             ? QStringLiteral("%1_%2_%3_%4").arg(host, url.scheme(), userName, label)
                             : QStringLiteral("%1:%2_%3_%4_%5")
                                   .arg(host, QString::number(url.port()), url.scheme(), userName, label);
    return QString::fromLatin1(CHashMd5::hash(text.toUtf8()).toHex()) + QLatin1Char('/');
}

// ---- stage ----

CWebDavTestStage::CWebDavTestStage(const QString& name, int offset, QState* parent)
    : QState(parent)
    , m_Offset(offset)
{
    setObjectName(name);
    m_FinalState = new QFinalState(this);
    if (!connect(this, &QState::finished, this, &CWebDavTestStage::onFinished))
        klPrintAssert("connectRes", __FILE__, __LINE__);
}

void CWebDavTestStage::connectState(QAbstractState* succeededTarget, QAbstractState* failedTarget,
                                    QAbstractState* retryTarget)
{
    if (succeededTarget)
        addTransition(this, &CWebDavTestStage::succeeded, succeededTarget);
    if (failedTarget)
        addTransition(this, &CWebDavTestStage::failed, failedTarget);
    if (retryTarget)
        addTransition(this, &CWebDavTestStage::retry, retryTarget);
}

CWebDavTestStep* CWebDavTestStage::getStep(const QString& name) const
{
    for (CWebDavTestStep* step : m_Steps)
        if (step->objectName() == name)
            return step;
    const QString full = QStringLiteral("%1_%2").arg(objectName(), name);
    for (CWebDavTestStep* step : m_Steps)
        if (step->objectName() == full)
            return step;
    return nullptr;
}

void CWebDavTestStage::onProgress(int value, const QString& text)
{
    emit progress(value + m_Offset, text);
}

void CWebDavTestStage::onEntry(QEvent* event)
{
    QState::onEntry(event);
    reset();
}

void CWebDavTestStage::onFinished()
{
    for (CWebDavTestStep* step : m_Steps) {
        const CWebDavTestStep::CResult& result = step->getResult();
        if (result.m_Status == -1 || !result.m_Passed) {
            m_Result = false;
            emit failed();
            return;
        }
    }
    m_Result = true;
    emit succeeded();
}

// ---- test ----

CWebDAVCompatibilityTest::CWebDAVCompatibilityTest(const QUrl& url, const QString& userName,
                                                   const QString& password, const QString& label, int index)
    : m_HttpImpl(new CHTTPImpl)
    , m_Url(url)
    , m_TestFolder(generateSubfolder(url, userName, label))
    , m_Index(index)
{
    // The requests never carry user information: the client answers the
    // server's challenges for this origin only.
    m_Url.setUserInfo(QString());
    const QString path = m_Url.path(QUrl::FullyDecoded);
    if (!(path.isEmpty() || path.endsWith(QLatin1Char('/'))))
        klPrintAssert("path.isEmpty() || path.endsWith('/')", __FILE__, __LINE__);
    m_Url.setPath(path + QStringLiteral(".keldarine/"), QUrl::DecodedMode);
    m_HttpImpl->setRequestURL(CTransferUrl(m_Url, CTransferUrl::eDAV));
    if (!userName.isEmpty() || !password.isEmpty()) {
        warnPlainCredentials(m_Url);
        m_HttpImpl->addAuthorization(userName, password);
    }
    initialize();
}

CWebDAVCompatibilityTest::~CWebDAVCompatibilityTest()
{
    finalize();
    // The steps hold the client: end a request still under way before the
    // machine and its steps go.
    if (m_HttpImpl->isRunning()) {
        disconnect(m_HttpImpl.data(), nullptr, nullptr, nullptr);
        m_HttpImpl->abort();
    }
}

void CWebDAVCompatibilityTest::finalize()
{
    m_StateMachine.stop();
}

QUrl CWebDAVCompatibilityTest::testFolderUrl() const
{
    QUrl folder = m_Url;
    folder.setPath(m_Url.path(QUrl::FullyDecoded) + m_TestFolder, QUrl::DecodedMode);
    return folder;
}

void CWebDAVCompatibilityTest::initialize()
{
    m_StateMachine.clearError();
    auto* finalState = new QFinalState;

    CWebDavTestStage* before = makeCleanupStage(QStringLiteral("CleanupBeforeStage"), 0);
    const int testOffset = before->getSteps().size();
    CWebDavTestStage* test = makeTestStage(QStringLiteral("TestStage"), testOffset, before);
    CWebDavTestStage* after = makeCleanupStage(QStringLiteral("CleanupAfterStage"), testOffset + test->getSteps().size());

    before->connectState(test, finalState, before);
    test->connectState(after, after, before);
    after->connectState(finalState, finalState, after);

    m_StateMachine.addState(before);
    m_StateMachine.addState(test);
    m_StateMachine.addState(after);
    m_StateMachine.addState(finalState);
    m_StateMachine.setInitialState(before);

    for (CWebDavTestStage* stage : {before, test, after})
        if (!connect(stage, &CWebDavTestStage::progress, this, &CWebDAVCompatibilityTest::testProgress))
            klPrintAssert("connRes", __FILE__, __LINE__);
    connect(&m_StateMachine, &QStateMachine::finished, this, &CWebDAVCompatibilityTest::onTestFinished);
    connect(&m_StateMachine, &QStateMachine::started, this, &CWebDAVCompatibilityTest::onRunControl);
    connect(&m_StateMachine, &QStateMachine::stopped, this, &CWebDAVCompatibilityTest::onRunControl);
}

CWebDavTestStage* CWebDAVCompatibilityTest::makeCleanupStage(const QString& name, int offset)
{
    auto* stage = new CWebDavTestStage(name, offset);
    QFinalState* final = stage->getFinalState();
    const QUrl folder = testFolderUrl();
    stage->appendStep<CCleanup1Test>(QStringLiteral("Cleanup1"), m_HttpImpl, folder, final, stage);
    stage->appendStep<CCleanup2Test>(QStringLiteral("Cleanup2"), m_HttpImpl, folder, final, stage);
    stage->appendStep<CCleanup3Test>(QStringLiteral("Cleanup3"), m_HttpImpl, folder, final, stage);
    stage->appendStep<CCleanup4Test>(QStringLiteral("Cleanup4"), m_HttpImpl, folder, final, stage);
    stage->appendStep<CCleanup5Test>(QStringLiteral("Cleanup5"), m_HttpImpl, folder, final, stage);
    CWebDavTestStep* last =
        stage->appendStep<CCleanup6Test>(QStringLiteral("Cleanup6"), m_HttpImpl, folder, final, stage);
    last->connectState(final, final, stage);
    return stage;
}

CWebDavTestStage* CWebDAVCompatibilityTest::makeTestStage(const QString& name, int offset,
                                                          CWebDavTestStage* retryTarget)
{
    auto* stage = new CWebDavTestStage(name, offset);
    QFinalState* final = stage->getFinalState();
    const QUrl folder = testFolderUrl();
    // K's parent: the given folder itself.
    CTransferPath parentPath = CTransferPath(m_Url.path(QUrl::FullyDecoded)).parent();
    QUrl parent = m_Url;
    QString parentText = parentPath.toString();
    if (!parentText.endsWith(QLatin1Char('/')))
        parentText += QLatin1Char('/');
    parent.setPath(parentText, QUrl::DecodedMode);

    stage->appendStep<CPre1>(QStringLiteral("Pre1"), m_HttpImpl, parent, final, retryTarget);
    stage->appendStep<CPre1>(QStringLiteral("Pre1"), m_HttpImpl, m_Url, final, retryTarget);
    stage->appendStep<CPre1>(QStringLiteral("Pre2"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest1>(QStringLiteral("Test1"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest2>(QStringLiteral("Test2"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest3>(QStringLiteral("Test3"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest4>(QStringLiteral("Test4"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest5>(QStringLiteral("Test5"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest6>(QStringLiteral("Test6"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest7>(QStringLiteral("Test7"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest8>(QStringLiteral("Test8"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest9>(QStringLiteral("Test9"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest10>(QStringLiteral("Test10"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest11>(QStringLiteral("Test11"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest12>(QStringLiteral("Test12"), m_HttpImpl, folder, final, retryTarget);
    stage->appendStep<CTest13>(QStringLiteral("Test13"), m_HttpImpl, folder, final, retryTarget);
    CWebDavTestStep* last =
        stage->appendStep<CTest14>(QStringLiteral("Test14"), m_HttpImpl, folder, final, retryTarget);
    last->connectState(final, final, retryTarget);
    return stage;
}

void CWebDAVCompatibilityTest::startTest()
{
    if (!m_isRunning)
        m_StateMachine.start();
}

void CWebDAVCompatibilityTest::abortTest()
{
    m_StateMachine.stop();
    emit testAborted();
}

void CWebDAVCompatibilityTest::onRunControl()
{
    m_isRunning = m_StateMachine.isRunning();
}

void CWebDAVCompatibilityTest::onTestFinished()
{
    m_Verdict = evaluateTestResults();
    onRunControl();
    if (m_Verdict) {
        emit testSucceeded();
    } else {
        emit testProgress(getNumberOfTests(), QStringLiteral("Test Failed"));
        emit testFailed();
    }
}

int CWebDAVCompatibilityTest::getNumberOfTests() const
{
    return m_StateMachine.findChildren<CWebDavTestStep*>().size();
}

CWebDavTestStage* CWebDAVCompatibilityTest::getStage(const QString& name) const
{
    for (CWebDavTestStage* stage : m_StateMachine.findChildren<CWebDavTestStage*>(QString(), Qt::FindDirectChildrenOnly))
        if (stage->objectName() == name)
            return stage;
    return nullptr;
}

QList<CWebDavTestStep::CResult> CWebDAVCompatibilityTest::getResults(const QString& stageName) const
{
    QList<CWebDavTestStep::CResult> results;
    CWebDavTestStage* stage = getStage(stageName);
    if (!stage) {
        klPrintAssert("stage", __FILE__, __LINE__);
        return results;
    }
    for (const CWebDavTestStep* step : stage->getSteps())
        results.append(step->getResult());
    return results;
}

bool CWebDAVCompatibilityTest::evaluateTestResults()
{
    if (m_StateMachine.isRunning())
        klPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
    CWebDavTestStage* before = getStage(QStringLiteral("CleanupBeforeStage"));
    CWebDavTestStage* after = getStage(QStringLiteral("CleanupAfterStage"));
    CWebDavTestStage* test = getStage(QStringLiteral("TestStage"));
    if (!before) {
        klPrintAssert("cleanupBefore", __FILE__, __LINE__);
        return false;
    }
    if (!after) {
        klPrintAssert("cleanupAfter", __FILE__, __LINE__);
        return false;
    }
    if (!test) {
        klPrintAssert("test", __FILE__, __LINE__);
        return false;
    }
    QMap<QString, CWebDavTestStep*> steps;
    for (const char* name : {"Test1", "Test2", "Test3", "Test4", "Test10", "Test11"}) {
        CWebDavTestStep* step = test->getStep(QLatin1String(name));
        if (!step) {
            klPrintAssert(name, __FILE__, __LINE__);
            return false;
        }
        steps.insert(QLatin1String(name), step);
    }

    bool verdict = before->getResult() && test->getResult() && after->getResult();
    if (verdict) {
        auto status = [&steps](const char* name) { return steps.value(QLatin1String(name))->getResult().m_Status; };
        if (status("Test1") == status("Test3") || status("Test2") == status("Test4"))
            verdict = false;
        else if (!steps.value(QStringLiteral("Test10"))->getResult().getAttribute(QStringLiteral("VERIFICATIONWITHHEAD")).toBool())
            verdict = steps.value(QStringLiteral("Test11"))->getResult().getAttribute(QStringLiteral("PROGRESSENABLED")).toBool();
    }

    KL_LOG << "TestResult for" << m_HttpImpl->getUrl();
    m_Incompatibility.clear();
    if (!verdict) {
        KL_CRITICAL << "Failed!";
        KL_CRITICAL << "Server incompatible!";
        findIncompatibility({before, test, after}, steps);
    }
    for (CWebDavTestStage* stage : {before, test, after}) {
        for (const CWebDavTestStep* step : stage->getSteps()) {
            const CWebDavTestStep::CResult& result = step->getResult();
            if (result.m_Status != -1 && !result.m_Passed) {
                KL_LOG << m_Url.host(QUrl::FullyDecoded) << step->objectName();
                KL_LOG << step;
            }
        }
    }
    return verdict;
}

void CWebDAVCompatibilityTest::findIncompatibility(const QList<CWebDavTestStage*>& stages,
                                                   const QMap<QString, CWebDavTestStep*>& steps)
{
    // The first step that did not pass, in the order the steps ran.
    const CWebDavTestStep* failed = nullptr;
    for (const CWebDavTestStage* stage : stages) {
        for (const CWebDavTestStep* step : stage->getSteps()) {
            const CWebDavTestStep::CResult& result = step->getResult();
            if (result.m_Redirected || (result.m_Status != -1 && !result.m_Passed)) {
                failed = step;
                break;
            }
        }
        if (failed)
            break;
    }
    auto status = [&steps](const char* name) { return steps.value(QLatin1String(name))->getResult().m_Status; };
    if (!failed) {
        // Every step passed; the answers do not tell apart what must differ.
        if (status("Test1") == status("Test3")) {
            m_Incompatibility = tr("a missing folder was reported like an existing one");
            KL_CRITICAL << "Server incompatible: PROPFIND of a missing folder answers" << status("Test1")
                        << "like that of an existing one";
        } else if (status("Test2") == status("Test4")) {
            m_Incompatibility = tr("creating an existing folder succeeded again");
            KL_CRITICAL << "Server incompatible: MKCOL of an existing folder answers" << status("Test4")
                        << "like that of a new one";
        } else {
            m_Incompatibility = tr("it tells neither a file's size nor sends a part of a file asked for");
            KL_CRITICAL << "Server incompatible: HEAD gives no length and GET ignores Range";
        }
        return;
    }
    const CWebDavTestStep::CResult& result = failed->getResult();
    if (result.m_Redirected) {
        // A redirected step is unrecorded: the list of failed steps below
        // leaves it out, and so does this line.
        KL_CRITICAL << "Server incompatible:" << result.m_Name << "answered with a redirect";
        m_Incompatibility = tr("it sends the requests to another address");
        return;
    }
    KL_CRITICAL << "Server incompatible: step" << failed->objectName() << "answered" << result.m_Status;
    // No answer, or the credentials refused: nothing is known about the
    // server's WebDAV, and the user is told to look at the address and
    // the password.
    if (result.m_Status == 0 || result.m_Status == 401 || result.m_Status == 407)
        return;
    const QString name = result.m_Name;
    const QString step = failed->objectName();
    if (name == QLatin1String("PRE") || name == QLatin1String("MKCOL"))
        m_Incompatibility = tr("creating a folder failed (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("PROPFIND"))
        m_Incompatibility = tr("asking for a folder's properties failed (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("PUT") && step.endsWith(QLatin1String("Test7")))
        m_Incompatibility = tr("a new file was not answered as created (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("PUT"))
        m_Incompatibility = tr("uploading a file failed (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("MOVE") && step.endsWith(QLatin1String("Test9")))
        m_Incompatibility = tr("moving a file onto an existing one was not refused (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("MOVE"))
        m_Incompatibility = tr("moving a file failed (HTTP %1)").arg(result.m_Status);
    else if (step.endsWith(QLatin1String("Test12")) && result.m_Status >= 200 && result.m_Status <= 299)
        m_Incompatibility = tr("a file read back differs from the one uploaded");
    else if (name == QLatin1String("LISTING") && result.m_Status == 207 &&
             result.getAttribute(QStringLiteral("NAMESLISTED")).toBool())
        m_Incompatibility = tr("its folder listing gives no file sizes");
    else if (name == QLatin1String("LISTING") && result.m_Status == 207)
        m_Incompatibility = tr("its folder listing loses names that hold a blank, \"%\" or \"#\"");
    else if (name == QLatin1String("LISTING"))
        m_Incompatibility = tr("listing a folder failed (HTTP %1)").arg(result.m_Status);
    else if (name == QLatin1String("HEAD") || name == QLatin1String("GET"))
        m_Incompatibility = tr("reading a file failed (HTTP %1)").arg(result.m_Status);
    else
        m_Incompatibility = tr("deleting a file failed (HTTP %1)").arg(result.m_Status);
}

// ---- manager ----

CWebDAVCompatibilityTestManager::CWebDAVCompatibilityTestManager(const QList<QUrl>& urls, const QString& label,
                                                                 QObject* parent)
    : QObject(parent)
    , m_Label(label)
{
    init(urls);
}

CWebDAVCompatibilityTestManager::CWebDAVCompatibilityTestManager(const QString& label, QObject* parent)
    : QObject(parent)
    , m_Label(label)
{
}

void CWebDAVCompatibilityTestManager::init(const QList<QUrl>& urls)
{
    onAbort();
    m_FinishedCount = 0;
    int number = 0;
    for (QUrl url : urls) {
        const QString user = url.userName(QUrl::FullyDecoded);
        const QString password = url.password(QUrl::FullyDecoded);
        url.setUserInfo(QString());
        auto* test = new CWebDAVCompatibilityTest(url, user, password, m_Label, ++number);
        m_Tests.insert(test, 0);
        bool connectResult = connect(test, &CWebDAVCompatibilityTest::testSucceeded, this,
                                     &CWebDAVCompatibilityTestManager::onTestSucceeded);
        connectResult &= bool(connect(test, &CWebDAVCompatibilityTest::testFailed, this,
                                      &CWebDAVCompatibilityTestManager::onTestFailed));
        connectResult &= bool(connect(test, &CWebDAVCompatibilityTest::testProgress, this,
                                      &CWebDAVCompatibilityTestManager::onTestProgress));
        if (!connectResult)
            klPrintAssert("connectResult", __FILE__, __LINE__);
    }
}

void CWebDAVCompatibilityTestManager::onStartTests()
{
    if (m_Tests.isEmpty()) {
        emit finished(true);
        return;
    }
    const QList<CWebDAVCompatibilityTest*> tests = m_Tests.keys();
    for (CWebDAVCompatibilityTest* test : tests)
        test->startTest();
}

void CWebDAVCompatibilityTestManager::onStartTests(const QList<QUrl>& tests)
{
    init(tests);
    onStartTests();
}

void CWebDAVCompatibilityTestManager::processTest()
{
    onStartTests();
}

CWebDAVCompatibilityTest* CWebDAVCompatibilityTestManager::checkedSender()
{
    auto* test = qobject_cast<CWebDAVCompatibilityTest*>(sender());
    if (!test) {
        klPrintAssert("test", __FILE__, __LINE__);
        return nullptr;
    }
    if (!m_Tests.contains(test)) {
        klPrintAssert("m_Tests.contains(test)", __FILE__, __LINE__);
        return nullptr;
    }
    return test;
}

void CWebDAVCompatibilityTestManager::onTestSucceeded()
{
    if (!checkedSender())
        return;
    testFinished();
}

void CWebDAVCompatibilityTestManager::onTestFailed()
{
    CWebDAVCompatibilityTest* test = checkedSender();
    if (!test)
        return;
    m_LastIncompatibility = test->getIncompatibility();
    emit doTestFailed(test->getUrl().host(QUrl::FullyDecoded));
    testFinished();
}

void CWebDAVCompatibilityTestManager::testFinished()
{
    ++m_FinishedCount;
    if (m_FinishedCount == m_Tests.size()) {
        emit finished(true);
        // The last thing done here: a receiver may delete the manager.
        emit doTestFinished();
    }
}

void CWebDAVCompatibilityTestManager::onTestProgress(int value, const QString& what)
{
    CWebDAVCompatibilityTest* test = checkedSender();
    if (!test)
        return;
    m_Tests[test] = value;
    int sum = 0;
    for (int v : qAsConst(m_Tests))
        sum += v;
    emit progress(sum, what);
}

int CWebDAVCompatibilityTestManager::getMaximumProgress() const
{
    if (m_Tests.isEmpty())
        return 0;
    return m_Tests.size() * m_Tests.firstKey()->getNumberOfTests();
}

void CWebDAVCompatibilityTestManager::debugStatus()
{
    QStringList lines;
    const int maximum = getMaximumProgress();
    for (auto it = m_Tests.constBegin(); it != m_Tests.constEnd(); ++it)
        lines << QStringLiteral("%1: %2")
                     .arg(it.key()->getUrl().host(QUrl::FullyDecoded),
                          it.value() == maximum ? QStringLiteral("finished") : QString::number(it.value()));
    KL_LOG << lines.join(QLatin1Char('\n'));
}

void CWebDAVCompatibilityTestManager::onAbort()
{
    const QList<CWebDAVCompatibilityTest*> tests = m_Tests.keys();
    for (CWebDAVCompatibilityTest* test : tests) {
        test->abortTest();
        test->deleteLater();
    }
    m_Tests.clear();
}
