// Checks a storage-server URL before the user adds or changes a server: a
// personal host server (klp, klps) gets an encrypted ping that it must
// answer with something that decrypts under the URL's password; a WebDAV
// server (dav, davs) goes through the WebDAV compatibility test. Every
// final result is announced by testFinished().
#pragma once

#include "kernel/CPhrase.h"
#include "transfer/CTransferUrl.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>

class CHttpProtocol;
class CWebDAVCompatibilityTestManager;

class CServerTest : public QObject
{
    Q_OBJECT

public:
    enum ServerTestResult { Idle = 0, Running = 1, Passed = 2, Timeout = 3, Failed = 4 };
    Q_ENUM(ServerTestResult)

    CServerTest();
    ~CServerTest() override;

    void startTest(const CTransferUrl& url, bool reachabilityFlag);
    void setDAVOServer(const CTransferUrl& url);
    void setWebDavServer(CTransferUrl url);

    // Read from other threads too: the status is atomic.
    ServerTestResult getStatus() const { return m_Status.load(); }
    QString getResultText() const;
    KLPhraseID getPhraseID() const;
    QString getPhraseText() const;
    CTransferUrl getUrl() const { return m_Url; }

    // The ping document with the given UTC time.
    static QByteArray pingDocument(const QDateTime& utc);

    std::atomic<ServerTestResult> m_Status{Idle};

signals:
    void testFinished();

public slots:
    void onDAVOTestFinished(bool error);
    void onWebDAVTestFinished();
    void onWebDAVTestFailed(const QString& host);
    void onProgress(int cnt, const QString& msg);
    void timedOut();
    void cancelPing();

private:
    void testFinishedWith(ServerTestResult result);
    // Sets the phrase and the result text by the rule.
    void setPhrase(int phraseID, const QString& phraseText = QString());

    mutable QMutex m_TextMutex;
    QString m_ResultText;
    KLPhraseID m_PhraseID = KLPhrase_Empty;
    QString m_PhraseText;
    CTransferUrl m_Url;
    CWebDAVCompatibilityTestManager* m_WebDavManager = nullptr;
    CHttpProtocol* m_Ping = nullptr;
    bool m_ReachabilityFlag = false;
};

// The server test on a thread of its own.
class CServerTestThread : public QThread
{
    Q_OBJECT

public:
    CServerTestThread() = default;
    ~CServerTestThread() override;

    void setWebDavServer(const QString& text, const CTransferUrl& url);
    void setDAVOServer(const CTransferUrl& url);
    // Waits for a final result; after the time limit the test (or, when
    // none was made, the thread itself) ends with Timeout.
    void waitForCompletion(int limitMs = 30000);

    CServerTest::ServerTestResult getTestResult() const;
    QString getTestResultText() const;
    QPair<KLPhraseID, QString> getTestResultPhraseID() const;

protected:
    void run() override;

private:
    bool m_DAVO = false;
    QString m_Text;
    CTransferUrl m_Url;
    mutable QMutex m_Mutex;
    CServerTest* m_Test = nullptr;
    // Kept when the test ends with the thread, or when none was made.
    std::atomic<CServerTest::ServerTestResult> m_Result{CServerTest::Idle};
    QString m_ResultText;
    QPair<KLPhraseID, QString> m_Phrase{KLPhrase_Empty, QString()};
};
