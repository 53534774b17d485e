// Runs one HTTP request at a time as a state machine whose states are
// request steps: a step performs one request with the shared HTTP client,
// looks at the reply and announces success, a repeatable error or a fatal
// error; the transitions decide what comes next. The end of the whole
// request is reported as requestFinished(error).
//
// Ready-made request types: a download into memory, a blob download into a
// device that resumes from the device's size, a post and a multipart post.
// The storage protocols derive their own machines from this one and reuse
// the steps, the stage and the request context.
#pragma once

#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CMultipartFormData.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

#include <QFinalState>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QState>
#include <QStateMachine>

class CTransferRequestContext;

class CHttpProtocol : public QObject
{
    Q_OBJECT

public:
    enum EHttpRequestType { eDownload = 0, eDownloadBlob = 1, ePostMultipart = 2, ePost = 3 };
    enum ETransferPath { eSourcePath = 0, eTargetPath = 1 };

    CHttpProtocol();
    ~CHttpProtocol() override;

    QByteArray getLastContent();
    QString header(QNetworkRequest::KnownHeaders header) const;
    QString header(const QByteArray& name) const;
    QList<ATransfer> getLastResults(ATransfer::Job job) const;
    qint64 getLastExistsResultSize() const;
    bool isRunning() const { return m_Running; }
    void abort();
    void setProxy(const CIniFileSettings::proxyConfig& config);

    CTransferRequestContext* getContext() const { return m_Context; }
    QStateMachine* getStateMachine() { return &m_StateMachine; }
    QSharedPointer<CHTTPImpl> client() const { return m_Client; }

    // A request range of at most one block when blocks are on (or forced).
    static CHTTPImpl::CDownloadRange calculateRange(quint64 offset, quint64 length, bool force);

signals:
    void requestFinished(bool error);
    void downloadProgress(qint64 bytes, qint64 total);
    void uploadProgress(qint64 bytes, qint64 total);

public slots:
    void download(const CTransferUrl& src, const CHTTPImpl::CDownloadRange& range, int timeout_ms);
    void download(const CTransferUrl& src, QIODevice* dest, int timeout_ms);
    void uploadSupportForm(const CMultipartFormData& data, const CTransferUrl& url, int timeout_ms);
    void post(const QByteArray& data, const CTransferUrl& url, int timeout_ms);
    void success();
    void fail();
    void onDownloadProgress(qint64 bytes, qint64 total);
    void onUploadProgress(qint64 bytes, qint64 total);

protected:
    void init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target, QIODevice* device,
              QState* first, int timeout_ms);
    void init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
              const QByteArray& data, QState* first, int timeout_ms);
    bool startRequest(QState* first);
    // Ends a running request for good, for a protocol that goes: the
    // answer is aborted without any step hearing of it, so none goes on
    // (to the next lock's UNLOCK, say) with what its owner lets go.
    void abandon();
    QFinalState* finalState(QObject* receiver, const char* slot, Qt::ConnectionType type, QState* parent);
    QFinalState* finalState(QState* parent, const char* slot);
    void registerRequest(int type, QState* first) { m_Requests.insert(type, first); }
    QState* request(int type) const { return m_Requests.value(type); }
    QFinalState* successState() const { return m_Success; }
    QFinalState* failState() const { return m_Fail; }

private:
    QSharedPointer<CHTTPImpl> m_Client;
    QStateMachine m_StateMachine;
    CTransferRequestContext* m_Context = nullptr;
    bool m_Running = false;
    QMap<int, QState*> m_Requests;
    QFinalState* m_Success = nullptr;
    QFinalState* m_Fail = nullptr;
};

// What all steps of the current request share.
class CTransferRequestContext
{
public:
    void clear(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target, QIODevice* device);

    const CTransferUrl& baseUrl() const { return m_BaseUrl; }
    CTransferUrl url(CHttpProtocol::ETransferPath path);
    void setPath(CHttpProtocol::ETransferPath which, const CTransferPath& path) { m_Paths[which] = path; }
    QIODevice* device() const { return m_Device; }
    const QByteArray& data() const { return m_Data; }
    void setData(const QByteArray& data) { m_Data = data; }
    const QByteArray& multipart() const { return m_Multipart; }
    void setMultipart(const QByteArray& bytes) { m_Multipart = bytes; }
    CHTTPImpl::CDownloadRange range() const { return m_Range; }
    void setRange(const CHTTPImpl::CDownloadRange& range) { m_Range = range; }
    int getLogPageSize() const;
    void setLogPageSize(int size) { m_LogPageSize = size; }
    const QByteArray& getBlobUploadHash() const { return m_BlobUploadHash; }
    void setBlobUploadHash(const QByteArray& hash) { m_BlobUploadHash = hash; }
    bool getChangeLogPage() const { return m_ChangeLogPage; }
    void setChangeLogPage(bool change) { m_ChangeLogPage = change; }
    void setFileInformation(qint64 size) { m_FileInformation = size; }
    qint64 getLastExistsResultSize() const { return m_FileInformation; }
    void setProgressModifier(quint64 offset, qint64 totalModifier)
    {
        m_ProgressOffset = offset;
        m_ProgressTotalModifier = totalModifier;
    }
    quint64 progressOffset() const { return m_ProgressOffset; }
    qint64 progressTotalModifier() const { return m_ProgressTotalModifier; }
    const QList<ATransfer>& getLastErrors() const { return m_LastErrors; }
    void appendLastError(const ATransfer& result) { m_LastErrors.append(result); }

private:
    CTransferUrl m_BaseUrl;
    QMap<CHttpProtocol::ETransferPath, CTransferPath> m_Paths;
    QIODevice* m_Device = nullptr;
    QByteArray m_Data;
    QByteArray m_Multipart;
    CHTTPImpl::CDownloadRange m_Range;
    int m_LogPageSize = 0;
    qint64 m_FileInformation = 0;
    quint64 m_ProgressOffset = 0;
    qint64 m_ProgressTotalModifier = 0;
    QByteArray m_BlobUploadHash;
    QList<ATransfer> m_LastErrors;
    bool m_ChangeLogPage = false;
};

// A state that performs one HTTP request with the shared client.
class CNetworkRequestStep : public QState
{
    Q_OBJECT

public:
    CNetworkRequestStep(QSharedPointer<CHTTPImpl> client, QState* parent);

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;
    virtual void handleFinished(bool error) = 0;
    virtual void handleRedirect(bool error) = 0;
    virtual void handleRequestFinished(bool error);
    virtual void enterStep() = 0;

public slots:
    void onNetworkRequestFinished(bool error);

protected:
    QSharedPointer<CHTTPImpl> m_Client;
};

// A step with the request context, a retry budget, a path selector and the
// common reply handling.
class CProtocolTransferStep : public CNetworkRequestStep
{
    Q_OBJECT

public:
    CProtocolTransferStep(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                          CHttpProtocol::ETransferPath path = CHttpProtocol::eSourcePath);

    virtual void reset() { m_RetriesLeft = 3; }
    int retriesLeft() const { return m_RetriesLeft; }

signals:
    void progress(int value, int max);
    void succeeded();
    void error();
    void fatal();

protected:
    void enterStep() override;
    void handleFinished(bool error) override = 0;
    void handleRedirect(bool error) override;
    void handleRequestFinished(bool error) override;
    virtual CTransferUrl getRequestUrl() const;
    void setRequestUrlAndStart();
    virtual void start() = 0;

    QIODevice* device() const { return m_Context->device(); }
    CHTTPImpl::CDownloadRange range() const { return m_Context->range(); }
    void setRange(const CHTTPImpl::CDownloadRange& range) { m_Context->setRange(range); }
    CTransferUrl url(CHttpProtocol::ETransferPath path) const { return m_Context->url(path); }
    void setPath(const CTransferPath& path) { m_Context->setPath(m_Path, path); }
    const QByteArray& blobUploadHash() const { return m_Context->getBlobUploadHash(); }
    qint64 lastExistsResultSize() const { return m_Context->getLastExistsResultSize(); }
    bool setUrlToRedirectTarget() { return m_Client->followRedirect(true); }

    // 0 complete, 1 fatal, 2 continue, 3 truncate and fail.
    int processGetBlobResult(bool error);
    int checkRetry(bool) { return 2; }
    int truncateAndRetry();
    static bool truncateDevice(QIODevice* device);

    template <typename Step>
    void checkRetries(void (Step::*signal)())
    {
        emit(static_cast<Step*>(this)->*signal)();
    }
    template <typename Step>
    void reduceRetries(void (Step::*signal)())
    {
        if (m_RetriesLeft-- <= 0)
            emit fatal();
        else
            emit(static_cast<Step*>(this)->*signal)();
    }

    int m_RetriesLeft = 3;
    CTransferRequestContext* m_Context;
    CHttpProtocol::ETransferPath m_Path;
};

class CHttpGet : public CProtocolTransferStep
{
    Q_OBJECT
public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CHttpGetSize : public CProtocolTransferStep
{
    Q_OBJECT
public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CHttpGetBlob : public CProtocolTransferStep
{
    Q_OBJECT
public:
    using CProtocolTransferStep::CProtocolTransferStep;

signals:
    void retry();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    qint64 m_SizeAtStart = 0;
};

class CHttpPost : public CProtocolTransferStep
{
    Q_OBJECT
public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CHttpPostMultipart : public CHttpPost
{
    Q_OBJECT
public:
    using CHttpPost::CHttpPost;

protected:
    void start() override;
};

// Groups steps; its reset gives every step below it a fresh budget.
class CProtocolTransferStage : public QState
{
    Q_OBJECT
public:
    using QState::QState;
    virtual void reset();

signals:
    void succeeded();
    void error();
    void fatal();
};
