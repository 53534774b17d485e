// Messages of a Space's log: the plain message file the builder writes, the
// encrypted message the transfer-out task uploads, and the reading of a
// received message into tbl_eventin together with the Space's next log
// position, in one transaction. The layout is in CMessageFormat.h and
// docs/protocols/message-file.md.
//
// A received message counts as consumed only when its events and the new log
// position were committed together; one that could not be read, or that needs
// a newer client, leaves the log position where it was.
#pragma once

#include "cryptography/CKeyAES.h"
#include "misc/cont/COptional.h"
#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <functional>

class CEvent;
class CFile;
class CPath;
class CSpace;
class QIODevice;

class CMessageCrypter
{
public:
    using IsRunnable = std::function<bool()>;

    enum DecryptionStatus : int {
        OK = 0,               // decrypted; the plain message is in the output
        Discarded = 1,        // unusable, dropped for good
        ReadFailed = 2,       // not readable now; may be read again later
        UpgradeRequired = 3,  // well-formed, of a newer version
        DecryptFailed = 4     // the Space key does not open it; dropped
    };

    // How the record loop over a plain message ended.
    enum RecordsResult : int {
        RR_Done = 0,      // every record was offered
        RR_Stopped = 1,   // the is-runnable function or the callback said stop
        RR_Upgrade = 2    // a record needs a newer client
    };

    // The file stays the caller's; the crypter only works through it.
    explicit CMessageCrypter(CFile& file);
    virtual ~CMessageCrypter();
    CMessageCrypter(const CMessageCrypter&) = delete;
    CMessageCrypter& operator=(const CMessageCrypter&) = delete;

    // Writes the plain message file; a half-written file is deleted.
    bool writeUnencryptedMessageFile(const QByteArray& message, const CPath& path);

    // The encrypted message of a plain message file (or of a file that
    // already holds an encrypted message under this key), re-stamped now;
    // task-synchronisation events are handed over in taskSyncEvents and not
    // sent. Empty on failure, and when nothing but such events was queued.
    // The stamp is the Space server's time as this member knows it
    // (CServerClock::stampTime); null: this computer's clock.
    static QByteArray encryptMessageFromFile(IsRunnable isRunnable, const CKeyAES& key, const CPath& path,
                                             QList<CEvent>& taskSyncEvents, const QDateTime& stamp = QDateTime());
    // The plain message with one UTC time stamp on every event (stamp, or
    // this computer's clock when null), in the web form, without the
    // task-synchronisation events; empty on failure.
    static QByteArray updateEventTimestamps(IsRunnable isRunnable, const QByteArray& plainMessage,
                                            QList<CEvent>& taskSyncEvents, const QDateTime& stamp = QDateTime());

    // Without report nothing is logged: for a look at bytes that may be no
    // message yet, where nothing is dropped whatever they are.
    static DecryptionStatus decryptAndReadMessage(IsRunnable isRunnable, const CKeyAES& key, QIODevice* device,
                                                  QByteArray& plainMessage, const QString& messageID,
                                                  bool report = true);
    // Whether a message at a log position vouches that the slots before it
    // in its page are done with: it opens with the Space's key in a
    // container whose check holds (the legacy form opens for random bytes
    // now and then), and neither its ID nor its plain message was taken in
    // at another position of that log (a copy of an earlier message, which
    // anyone who writes a slot can put there, tells nothing of the slots
    // before it). Nothing is logged; false when the records cannot be read.
    static bool vouchesForEarlierSlots(const CKeyAES& key, const QByteArray& message, const QByteArray& messageID,
                                       unsigned int spaceID, CTransferTypes::Type type, const QString& logPosition);
    // Through the crypter's file; a discarded or undecryptable file is deleted.
    DecryptionStatus decryptAndReadMessageFile(IsRunnable isRunnable, const CKeyAES& key, const CPath& path,
                                               QByteArray& plainMessage);

    // True when the message is done with (stored, or dropped for good).
    static bool processPlainMessageData(DecryptionStatus status, const QByteArray& plainMessage,
                                        QSharedPointer<CSpace> space, unsigned int unused,
                                        const QByteArray& messageID, const QString& logPosition,
                                        IsRunnable isRunnable, CTransferTypes::Type type, unsigned int spaceID,
                                        const COptional<QString>& newLogPosition);
    static bool processMessageData(IsRunnable decryptRunnable, unsigned int passedOn, QIODevice* device,
                                   const QByteArray& messageID, const QString& logPosition,
                                   QSharedPointer<CSpace> space, IsRunnable storeRunnable, CTransferTypes::Type type,
                                   const COptional<QString>& newLogPosition);
    // The file form: the message file named by the ID in the Space's
    // transfer-in folder, deleted when done with. Only IDs of the global-ID
    // form name a file.
    static bool processMessage(IsRunnable decryptRunnable, unsigned int passedOn, const QByteArray& messageID,
                               const QString& logPosition, QSharedPointer<CSpace> space, IsRunnable storeRunnable,
                               CTransferTypes::Type type, const COptional<QString>& newLogPosition);

    // Converts tbl_transferin of an old database; the Spaces whose messages
    // could not be read come back for repair. No value: the upgrade fails.
    static COptional<QSet<unsigned int>> convertFromOldTransferIn();

    // Offers each event of a plain message, read as peers' events are read,
    // to onEvent (false: stop). Skips optional, corrupted and unknown records
    // with a log line naming the Space and message.
    static RecordsResult forEachMessageEvent(const QByteArray& plainMessage, IsRunnable isRunnable,
                                             const std::function<bool(CEvent&)>& onEvent, unsigned int spaceID,
                                             const QByteArray& messageID);

    // 32 characters of the global-ID alphabet; the only form of a name from
    // outside that becomes a file or server name.
    static bool isGlobalIDForm(const QByteArray& id);

private:
    CFile& m_File;
};
