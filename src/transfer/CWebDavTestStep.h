// The steps of the WebDAV compatibility test: each is one state of a test's
// state machine that sends one request through the test's shared HTTP
// client, judges the answer by the rule of its class, records the outcome
// and tells its stage how to go on (succeeded, retry or failed).
#pragma once

#include "transfer/CHTTPImpl.h"
#include "transfer/CHttpProtocol.h"

#include <QByteArray>
#include <QDebug>
#include <QLatin1String>
#include <QMap>
#include <QSharedPointer>
#include <QState>
#include <QString>
#include <QUrl>
#include <QVariant>

class QAbstractState;

class CWebDavTestStep : public CNetworkRequestStep
{
    Q_OBJECT

public:
    class CResult
    {
    public:
        explicit CResult(const QString& name = QString()) : m_Name(name) {}

        void reset()
        {
            m_Status = -1;
            m_Passed = false;
            m_Attributes.clear();
            m_Data.clear();
            m_Redirected = false;
        }
        void insertAttribute(QLatin1String name, const QVariant& value) { m_Attributes.insert(QString(name), value); }
        QVariant getAttribute(const QString& name) const { return m_Attributes.value(name); }

        int m_Status = -1;
        bool m_Passed = false;
        QMap<QString, QVariant> m_Attributes;
        QString m_Name;
        QByteArray m_Data;
        int m_NetworkError = 0;
        // The answer was a redirect, which fails the step unjudged (its
        // status stays -1).
        bool m_Redirected = false;
    };

    CWebDavTestStep(const QString& name, QSharedPointer<CHTTPImpl> http, const QUrl& url, const QString& resultName,
                    int progressNumber, QState* parent);

    const CResult& getResult() const { return m_Result; }
    QUrl getUrl() const { return m_Url; }
    unsigned int getRetryCount() const { return m_RetryCount; }

    void connectState(QAbstractState* succeededTarget, QAbstractState* failedTarget, QAbstractState* retryTarget);

    // The fixed names inside the test folder and the three contents.
    static const QString& missingFolderName();
    static const QString& probeFolderName();
    static const QString& firstFileName();
    static const QString& secondFileName();
    static const QString& movedFileName();
    static const QByteArray& content1();
    static const QByteArray& content2();
    static const QByteArray& content3();

signals:
    void progress(int value, QString text);
    void succeeded();
    void failed();
    void retry();

protected:
    void onEntry(QEvent* event) override;
    void handleFinished(bool failed) override;
    void handleRedirect(bool failed) override;
    void enterStep() override {}
    virtual void start(QUrl url) = 0;
    virtual bool evaluate(bool failed, int status) = 0;
    virtual bool retryToBeDone();

    // Points the client at url with name appended to its path (url itself
    // for an empty name).
    void setTarget(const QUrl& url, const QString& name);
    static QUrl appended(const QUrl& url, const QString& name);

    static bool notFailedOr405(bool failed, int status) { return !failed || status == 405; }
    static bool notFailedOr404(bool failed, int status) { return !failed || status == 404; }
    static bool notFailedAnd2xx(bool failed, int status) { return !failed && status >= 200 && status <= 299; }
    static bool notFailedAnd201Or204(bool failed, int status) { return !failed && (status == 201 || status == 204); }

    QUrl m_Url;
    unsigned int m_RetryCount = 0;
    int m_ProgressNumber = 0;
    CResult m_Result;
};

QDebug operator<<(QDebug debug, const CWebDavTestStep* step);

#define KL_WEBDAV_TEST_STEP(Class, Result)                                                                         \
    class Class : public CWebDavTestStep                                                                     \
    {                                                                                                        \
    public:                                                                                                  \
        Class(const QString& name, QSharedPointer<CHTTPImpl> http, const QUrl& url, const QString& resultName, \
              int progressNumber, QState* parent)                                                            \
            : CWebDavTestStep(name, std::move(http), url, resultName, progressNumber, parent)                \
        {                                                                                                    \
        }                                                                                                    \
        static QString resultName() { return QStringLiteral(Result); }                                       \
                                                                                                             \
    protected:                                                                                               \
        void start(QUrl url) override;                                                                       \
        bool evaluate(bool failed, int status) override;                                                     \
    };

KL_WEBDAV_TEST_STEP(CPre1, "PRE")
KL_WEBDAV_TEST_STEP(CTest1, "PROPFIND")
KL_WEBDAV_TEST_STEP(CTest2, "MKCOL")
KL_WEBDAV_TEST_STEP(CTest3, "PROPFIND")
KL_WEBDAV_TEST_STEP(CTest4, "MKCOL")
KL_WEBDAV_TEST_STEP(CTest5, "PUT")
KL_WEBDAV_TEST_STEP(CTest6, "PUT")
KL_WEBDAV_TEST_STEP(CTest7, "PUT")
KL_WEBDAV_TEST_STEP(CTest8, "MOVE")
KL_WEBDAV_TEST_STEP(CTest9, "MOVE")
KL_WEBDAV_TEST_STEP(CTest10, "HEAD")
KL_WEBDAV_TEST_STEP(CTest11, "GET")
KL_WEBDAV_TEST_STEP(CTest12, "GET")
KL_WEBDAV_TEST_STEP(CTest13, "DELETE")
KL_WEBDAV_TEST_STEP(CTest14, "LISTING")
KL_WEBDAV_TEST_STEP(CCleanup1Test, "CLEANUP")
KL_WEBDAV_TEST_STEP(CCleanup2Test, "CLEANUP")
KL_WEBDAV_TEST_STEP(CCleanup3Test, "CLEANUP")
KL_WEBDAV_TEST_STEP(CCleanup4Test, "CLEANUP")
KL_WEBDAV_TEST_STEP(CCleanup5Test, "CLEANUP")
KL_WEBDAV_TEST_STEP(CCleanup6Test, "CLEANUP")
