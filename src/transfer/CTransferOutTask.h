// Works through one Space's upload queue: encrypts outgoing messages and
// puts them into the Space's log, uploads the encrypted blobs of file
// versions (re-creating a missing one from the version cache first),
// publishes versions and changes the meta data of published copies, and
// deletes blobs and published copies on the server. Every Space owns one;
// it reschedules itself at the end of each run.
//
// Every upload handed out by the queue ends its pass completed or handed
// back (uploadStopped); none is left handed out until a reload.
#pragma once

#include "core/CSpaceTask.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedPointer>

#include <atomic>

class CEncryptedFile;
class CEvent;

class CTransferOutTask : public CSpaceTask
{
public:
    explicit CTransferOutTask(quint32 spaceID);

    void performTask() override;
    bool isRunnable(bool checkExpiry, bool inPerform) override;
    // The task's own test; with checkSpace also what the Space decides.
    bool isTransferRunnable(bool checkExpiry, bool inPerform, bool checkSpace);

    // Uploads of the Space ran into problems in the last run that ended
    // with uploads still queued (read by the Space before it produces new
    // uploads).
    bool isHavingProblems() const { return m_HavingProblems.load(); }
    void setHavingProblems(bool problems) { m_HavingProblems.store(problems); }
    // The wrong-MD5 replies for the upload since its last completion.
    int md5FailureCount(const QByteArray& globalID) const { return m_MD5FailureCounts.value(globalID); }

    // Completes the upload (succeeded) or hands it back; true only when it
    // was completed. With handOver a message file moves to the transfer-in
    // folder first.
    bool handleTransferOutComplete(CEncryptedFile& file, unsigned int id, const QByteArray& globalID,
                                   CTransferTypes::Type type, bool handOver, bool succeeded, bool wrongMD5);
    // A blob upload that no version which is not deleted needs any more.
    static bool checkIsCancelUploadBlob(const QByteArray& globalID, CTransferTypes::Type type);
    // Applies the task-synchronisation events of an uploaded message at the
    // log position its upload produced.
    bool processTaskSynchronization(const QList<CEvent>& events,
                                    const QSharedPointer<ATransferProtocol::CLogPos>& logPos);

    // The delay of the next run when uploads are still queued.
    static quint64 nextRunDelay(bool result, bool mayGoNow, bool networkError, qint64 failureDuration);

    // A blob the server refused for its size (HTTP 413) is held back, while
    // the other uploads go on, and tried again after these waits (doubling
    // from the first up to the last), or at the next run once the Space's
    // server settings (its URL with the login, its server flags) changed.
    static constexpr qint64 s_FirstSizeRetryMs = 15 * 60 * 1000;
    static constexpr qint64 s_LastSizeRetryMs = 4 * 60 * 60 * 1000;
    // The upload is held back for its size; its next try then (CStopwatch
    // time) in nextTry.
    bool isRefusedForSize(const QByteArray& globalID, qint64* nextTry = nullptr) const;
    // The words the Space's status and activities give for the files the
    // server refuses: the first one's path and how many others there are.
    static QString sizeRefusalCause(const QString& firstPath, int others);
    static QString sizeRefusalRemedy();
    // The working-cache share a re-creation reserves: the size plus 1 %,
    // for a plain blob at least 4 MiB.
    static qint64 recreationReservationSize(qint64 size, CTransferTypes::Type type);

private:
    // Completion with the knowledge whether the server has taken the
    // message: then a failed hand-over no longer stops the upload.
    bool completeUpload(CEncryptedFile& file, unsigned int id, const QByteArray& globalID, CTransferTypes::Type type,
                        bool handOver, bool succeeded, bool wrongMD5, bool acceptedByServer);
    void stopUpload(unsigned int id, const QByteArray& globalID);
    // The upload is held back for its size now (see s_FirstSizeRetryMs);
    // a changed server setting ends the wait.
    bool holdBackForSize(const QByteArray& globalID, const QByteArray& settings, qint64 now);
    // Notes a refusal for size; the first one of a blob is told in the
    // activities. The Space's status follows.
    void noteSizeRefusal(const QByteArray& globalID, CTransferTypes::Type type, const QByteArray& settings,
                         qint64 now);
    // The blob went up or is not wanted any more.
    void forgetSizeRefusal(const QByteArray& globalID);
    void showSizeRefusals();

    struct CSizeRefusal
    {
        qint64 m_NextTry = 0;
        qint64 m_Wait = 0;
        QByteArray m_Settings; // digest of the server settings it was refused with
        QString m_Path;
        CTransferTypes::Type m_Type = CTransferTypes::DB_TRANSFEROUT_BLOB;
    };

    std::atomic<bool> m_HavingProblems{false};
    // Touched only by the performing thread.
    QMap<QByteArray, int> m_MD5FailureCounts;
    // Also read by isRefusedForSize (tests, the same thread).
    QMap<QByteArray, CSizeRefusal> m_SizeRefusals;
};
