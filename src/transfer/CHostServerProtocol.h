// The request engine of the older host-server protocol: each operation is
// one run of a state machine built from the host-server steps, ending with
// requestFinished(error). The caller then reads the recorded results of every
// reply (getLastResults), the last reply body, and after a log read whether
// the read went on to the next log page (changeLogPage).
//
// A Space's log on the server is a run of pages: closed pages "<n>.log" and
// the page being written, "last.log". A reader reads page n from an offset;
// when "<n>.log" does not exist yet, "last.log" is page n. A reader that
// finds "last.log" read beyond 8 MiB closes it under its page number, so that
// writers start a new "last.log".
#pragma once

#include "transfer/CHttpProtocol.h"

#include <QMap>

class CHostServerProtocol : public CHttpProtocol
{
    Q_OBJECT

public:
    enum ERequestType {
        eUploadBlob = 0,
        eUploadMessage = 1,
        eDownloadMessage = 2,
        eDownloadBlob = 3,
        eDelete = 4,
        eDeleteSpace = 5,
        eHostServerPost = 6
    };
    Q_ENUM(ERequestType)

    // Past this read offset "last.log" is closed under its page number.
    static constexpr quint64 s_MoveLogOffset = 8388608;

    CHostServerProtocol();
    ~CHostServerProtocol() override;

    bool changeLogPage() const;

public slots:
    void uploadMessage(const QByteArray& src, const CTransferUrl& dest);
    void uploadBlob(QIODevice* src, const CTransferUrl& dest, const QByteArray& md5);
    void downloadBlob(const CTransferUrl& src, QIODevice* dest);
    void pollLog(const CTransferUrl& numberedLog, const CTransferUrl& lastLog, QIODevice* dest, quint64 seekPos);
    void del(const CTransferUrl& url);
    void delSpace(const CTransferUrl& url);
    void hostServerPost(const QByteArray& data, const CTransferUrl& url);

protected:
    // False (and requestFinished(true) emitted) when nothing could start.
    bool init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target, QIODevice* device,
              ERequestType type, int timeout_ms);
    bool init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
              const QByteArray& data, ERequestType type, int timeout_ms);

private:
    void createTransferSteps();
    void createUploadBlob();
    void createUploadMessage();
    void createDownloadMessage();
    void createDownloadBlob();
    void createDelete();
    void createDeleteSpace();
    void createHostServerPost();
    QState* initialState(ERequestType type);

    QMap<ERequestType, QState*> m_InitialStates;
};

// Compares the size found at a redirect target with the local blob's size.
class CHostServerCompareLengthStage : public CProtocolTransferStage
{
    Q_OBJECT
public:
    CHostServerCompareLengthStage(CTransferRequestContext* context, QState* parent);

protected:
    void onEntry(QEvent* event) override;

private:
    CTransferRequestContext* m_Context;
};

// Closes "last.log" under the page's number when the read offset is past
// 8 MiB; succeeds at once otherwise.
class CHostServerCheckMoveStage : public CProtocolTransferStage
{
    Q_OBJECT
public:
    CHostServerCheckMoveStage(CHttpProtocol::ETransferPath path, CHttpProtocol* protocol, QState* parent);

signals:
    void move();

private slots:
    void onCheck();

private:
    CTransferRequestContext* m_Context;
};

// Marks the request as moved on to the next log page.
class CHostServerChangeLogPageStage : public CProtocolTransferStage
{
    Q_OBJECT
public:
    CHostServerChangeLogPageStage(CTransferRequestContext* context, QState* parent);

protected:
    void onEntry(QEvent* event) override;

private:
    CTransferRequestContext* m_Context;
};

// Reads one log page: the numbered page, else "last.log" as that page.
class CHostServerPollLogStage : public CProtocolTransferStage
{
    Q_OBJECT
public:
    CHostServerPollLogStage(CHttpProtocol* protocol, QState* parent);

signals:
    void pageChanged();
};

// The URL of the next log page: '12.log' gives '13.log'; "last.log" stays.
CTransferUrl incrementLogPage(const CTransferUrl& url);
