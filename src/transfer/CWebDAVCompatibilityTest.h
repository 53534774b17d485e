// The WebDAV compatibility test: whether a WebDAV server answers the way the
// WebDAV storage needs. Per server URL a private test folder below
// ".keldarine/" gets a fixed chain of 29 requests in three stages (clean up,
// test, clean up), and the answers become one verdict: compatible or not.
#pragma once

#include "transfer/CWebDavTestStep.h"

#include <QFinalState>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QState>
#include <QStateMachine>
#include <QString>
#include <QUrl>

class CHTTPImpl;

// The test folder's name: MD5 of "host:port_scheme_user_label" (without
// ":port" when the URL has none) in lowercase hex, and a "/".
QString generateSubfolder(const QUrl& url, const QString& userName, const QString& label);

// A chain of steps judged as a group when its final state is entered.
class CWebDavTestStage : public QState
{
    Q_OBJECT

public:
    CWebDavTestStage(const QString& name, int offset, QState* parent = nullptr);

    template <class T>
    T* appendStep(const QString& name, QSharedPointer<CHTTPImpl> http, const QUrl& url,
                  QAbstractState* failureTarget, QAbstractState* retryTarget)
    {
        const QList<CWebDavTestStep*> steps = getSteps();
        T* step = new T(QStringLiteral("%1_%2").arg(objectName(), name), std::move(http), url, T::resultName(),
                        steps.size() + 1, this);
        connect(step, &CWebDavTestStep::progress, this, &CWebDavTestStage::onProgress);
        if (steps.isEmpty())
            setInitialState(step);
        else
            steps.last()->connectState(step, failureTarget, retryTarget);
        m_Steps.append(step);
        return step;
    }

    void connectState(QAbstractState* succeededTarget, QAbstractState* failedTarget, QAbstractState* retryTarget);
    QList<CWebDavTestStep*> getSteps() const { return m_Steps; }
    QFinalState* getFinalState() const { return m_FinalState; }
    CWebDavTestStep* getStep(const QString& name) const;
    bool getResult() const { return m_Result; }
    int getOffset() const { return m_Offset; }

signals:
    void progress(int value, QString text);
    void succeeded();
    void failed();
    // Declared for symmetry with the steps; a stage never emits it.
    void retry();

public slots:
    void reset() { m_Result = false; }

protected slots:
    void onFinished();
    void onProgress(int value, const QString& text);

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override { QState::onExit(event); }

private:
    int m_Offset = 0;
    bool m_Result = false;
    QFinalState* m_FinalState = nullptr;
    QList<CWebDavTestStep*> m_Steps;
};

// The test of one server URL.
class CWebDAVCompatibilityTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool m_isRunning MEMBER m_isRunning)

public:
    CWebDAVCompatibilityTest(const QUrl& url, const QString& userName, const QString& password, const QString& label,
                             int index);
    ~CWebDAVCompatibilityTest() override;

    void finalize();
    int getNumberOfTests() const;
    CWebDavTestStage* getStage(const QString& name) const;
    QList<CWebDavTestStep::CResult> getResults(const QString& stageName) const;
    QUrl getUrl() const { return m_Url; }
    QString getTestFolderName() const { return m_TestFolder; }
    int getIndex() const { return m_Index; }
    bool isRunning() const { return m_isRunning; }
    bool getVerdict() const { return m_Verdict; }
    // After a failed test whose server answered: what it does not do as
    // needed, for the user ("creating an existing folder succeeded
    // again"). Empty when the test passed, and when the server did not
    // answer or refused the credentials (no network, wrong address or
    // password): the test says nothing about compatibility then.
    QString getIncompatibility() const { return m_Incompatibility; }

signals:
    void testSucceeded();
    void testFailed();
    void testAborted();
    void testProgress(int value, QString what);

public slots:
    void startTest();
    void abortTest();

private slots:
    void onRunControl();
    void onTestFinished();

private:
    void initialize();
    CWebDavTestStage* makeTestStage(const QString& name, int offset, CWebDavTestStage* retryTarget);
    CWebDavTestStage* makeCleanupStage(const QString& name, int offset);
    bool evaluateTestResults();
    // Sets m_Incompatibility after a failed verdict.
    void findIncompatibility(const QList<CWebDavTestStage*>& stages, const QMap<QString, CWebDavTestStep*>& steps);
    QUrl testFolderUrl() const;

    QStateMachine m_StateMachine;
    QSharedPointer<CHTTPImpl> m_HttpImpl;
    QUrl m_Url;
    QString m_TestFolder;
    int m_Index = 0;
    bool m_isRunning = false;
    bool m_Verdict = false;
    QString m_Incompatibility;
};

// Runs one test per server URL, sums their progress and reports the end and
// every failed server.
class CWebDAVCompatibilityTestManager : public QObject
{
    Q_OBJECT

public:
    CWebDAVCompatibilityTestManager(const QList<QUrl>& urls, const QString& label, QObject* parent = nullptr);
    explicit CWebDAVCompatibilityTestManager(const QString& label, QObject* parent = nullptr);

    int getMaximumProgress() const;
    QList<CWebDAVCompatibilityTest*> getTests() const { return m_Tests.keys(); }
    // The incompatibility of the test that failed last (see the test's);
    // read it when doTestFailed arrives.
    QString getLastIncompatibility() const { return m_LastIncompatibility; }

signals:
    void finished(bool success);
    void progress(int current, QString what);
    void doTestFinished();
    void doTestFailed(QString host);
    void doNextTest(ushort current, ushort maximum);

public slots:
    void onStartTests();
    void onStartTests(const QList<QUrl>& tests);
    void debugStatus();
    void onAbort();
    void processTest();

protected slots:
    void onTestSucceeded();
    void onTestFailed();
    void onTestProgress(int value, const QString& what);

private:
    void init(const QList<QUrl>& urls);
    void testFinished();
    CWebDAVCompatibilityTest* checkedSender();

    QMap<CWebDAVCompatibilityTest*, int> m_Tests;
    int m_FinishedCount = 0;
    QString m_Label;
    QString m_LastIncompatibility;
};
