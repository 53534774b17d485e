// The steps of the older host-server protocol: each is one state of a
// request machine that sends one kind of request to a host server (a log
// append or read, a blob size query, upload or download, a delete, a move, a
// post) and turns the reply into a signal the machine follows. A step that
// writes logs in first when the client has no live session with the folder.
//
// Two ways to report an outcome: emit (the retry budget stays) and spend (the
// budget shrinks by one; a spent budget turns any outcome into fatal()), so
// that every request ends.
//
// URLs reach the log only without their user information: it holds the
// Space's access password.
#pragma once

#include "transfer/ATransfer.h"
#include "transfer/CHttpProtocol.h"

class CHostServerTransferStep : public CProtocolTransferStep
{
    Q_OBJECT

public:
    CHostServerTransferStep(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                            CHttpProtocol::ETransferPath path, bool needsSession, bool tolerateHtmlReply);

    bool needsSession() const { return m_NeedsSession; }

    // The setting "block-size", 256000 when unset or not above 0.
    static qint64 blockSizeSetting();

protected:
    void enterStep() override;
    void handleFinished(bool error) override;
    void handleRequestFinished(bool error) override;
    void setRequestUrlAndStartHost();
    virtual void handleHostServerError(const ATransfer& result);

    // The request URL as it may be logged.
    QString logUrl() const;
    bool timedOut() const;
    int statusCode() const { return m_Client->getLastStatusCode(); }
    // Empties a download device; false when it cannot be emptied.
    static bool emptyDevice(QIODevice* device);

    bool m_NeedsSession;
    bool m_TolerateHtmlReply;
    // 0 while this step's log-in runs, 1 while its own request runs.
    int m_RequestPhase = 1;
};

// Appends the context data to "last.log" ("Seek-Pos: EOF").
class CHostServerPutLog : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

protected:
    void start() override;
};

class CHostServerDeleteSpace : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

protected:
    void start() override;
};

// Posts the context data (the encrypted create request of a klp server).
class CHostServerPost : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

protected:
    void start() override;
};

// Renames the eSource resource ("last.log") to the last name of eTarget.
class CHostServerMove : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

protected:
    void start() override;
};

// Deletes a file; one the server no longer has counts as deleted.
class CHostServerDeleteFile : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleHostServerError(const ATransfer& result) override;
};

// How much of a blob the server holds already (the file information).
class CHostServerGetSize : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

    // Smaller blobs go up whole without asking.
    static constexpr qint64 s_MinSizeForQuery = 10000;

signals:
    void redirect();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleRedirect(bool error) override;
    void handleHostServerError(const ATransfer& result) override;
};

// One block of a blob upload from the device's position; the last block
// carries the MD5 of the whole blob.
class CHostServerPutBlob : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

    static constexpr qint64 s_MinBuffer = 256000;

    void reset() override;
    // The block size this upload uses now (0: the setting's).
    qint64 blockLimit() const { return m_BlockLimit; }

signals:
    void retry();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleHostServerError(const ATransfer& result) override;

private:
    qint64 m_BlockStart = 0;
    // A server refusing a block as too big gets halves of it for the rest
    // of this upload.
    qint64 m_BlockLimit = 0;
};

// One block of a log page into the device.
class CHostServerGetLog : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

    void reset() override;
    // 0 complete, 1 fatal, 2 more to read, 3 empty the device and fail.
    int processGetKL2Result(bool error);

signals:
    void nextBlock();
    void empty();
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleRedirect(bool error) override;

private:
    bool m_FirstBlock = true;
    qint64 m_Received = 0;
};

// One block of a blob into the device, from the bytes it holds on.
class CHostServerGetBlob : public CHostServerTransferStep
{
    Q_OBJECT
public:
    using CHostServerTransferStep::CHostServerTransferStep;

signals:
    void retry();
    void redirect();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleRedirect(bool error) override;

private:
    qint64 m_Received = 0;
};
