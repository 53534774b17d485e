#include "transfer/CMessageCrypter.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHashSha256.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBAppliedMessages.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"
#include "transfer/CMessageFormat.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QHash>
#include <QtEndian>

#include <limits>
#include <memory>

namespace {

// What one QByteArray can hold, with room for the container's own bytes.
constexpr qint64 s_MaxMessageSize = std::numeric_limits<int>::max() - 1024;

quint32 readWord(const QByteArray& bytes)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()));
}

QByteArray wordBytes(quint32 word)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(word, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

QString latin1UpToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

QString messageName(const QByteArray& messageID) { return latin1UpToZero(messageID); }

bool crypterAlwaysRunnable() { return true; }

// The record of a message's content among the applied messages: a marker and
// the SHA-256 of the plain message, 33 bytes, where the IDs members write
// have 32. Whoever writes a slot may choose any ID, but without the Space
// key cannot know the digest of a message to aim one at it.
QByteArray contentRecordKey(const QByteArray& plainMessage)
{
    return QByteArrayLiteral("#") + CHashSha256::hash(plainMessage);
}

// Which of a message's records (its ID, then its content's) the Space took
// in at another position than logPosition: its index, or -1 for neither, or
// -2 when the records could not be read. known tells which are recorded at
// all, firstPosition where the one found was taken in.
int takenInElsewhere(unsigned int spaceID, CTransferTypes::Type type, const QByteArray (&keys)[2],
                     const QString& logPosition, bool (&known)[2], QString& firstPosition)
{
    for (int i = 0; i < 2; ++i) {
        known[i] = false;
        if (keys[i].isEmpty())
            continue;
        if (!CDBAppliedMessages::find(spaceID, type, keys[i], known[i], firstPosition))
            return -2;
        if (known[i] && firstPosition != logPosition)
            return i;
    }
    return -1;
}

// The current account's user name, the key of what the database keeps
// encrypted for the user.
QString loginUserName()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account ? account->getRegUserName() : QString();
}

} // namespace

CMessageCrypter::CMessageCrypter(CFile& file)
    : m_File(file)
{
}

CMessageCrypter::~CMessageCrypter() = default;

bool CMessageCrypter::isGlobalIDForm(const QByteArray& id)
{
    if (id.size() != 32)
        return false;
    for (const char c : id) {
        const bool digit = c >= '0' && c <= '9';
        // The generator writes U (its alphabet is the capitals without I, L,
        // O and W); W is taken too, as both are safe in a file name.
        const bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O';
        if (!digit && !letter)
            return false;
    }
    return true;
}

// ---- Writing -------------------------------------------------------------------------------

bool CMessageCrypter::writeUnencryptedMessageFile(const QByteArray& message, const CPath& path)
{
    if (message.isEmpty() || m_File.isOpen()) {
        KL_ASSERT(!message.isEmpty() && !m_File.isOpen());
        return false;
    }
    m_File.setFileName(path);
    KL_ASSERT(!m_File.exists());
    if (!m_File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Failed to open" << path;
        return false;
    }
    const qint64 written = m_File.write(message);
    const bool flushed = m_File.flush();
    if (written == message.size() && flushed) {
        m_File.close();
        return true;
    }
    KL_CRITICAL << "Failed to write message" << path;
    m_File.close();
    m_File.remove();
    return false;
}

QByteArray CMessageCrypter::updateEventTimestamps(IsRunnable isRunnable, const QByteArray& plainMessage,
                                                  QList<CEvent>& taskSyncEvents, const QDateTime& stamp)
{
    QByteArray out;
    out.reserve(plainMessage.size());
    const QDateTime now = stamp.isValid() ? stamp.toUTC() : QDateTime::currentDateTimeUtc();
    taskSyncEvents.clear();

    QDataStream in(plainMessage);
    for (;;) {
        if (!isRunnable())
            return QByteArray();
        const qint64 before = in.device()->pos();
        CEvent event;
        if (event.loadEvent(in)) {
            if (event.getEventType() == CEventType::ET_TaskSynchronization) {
                taskSyncEvents.append(event);
                continue;
            }
            // The builder wrote the event in its web form: its bytes go out
            // again with the new stamp put in, rather than being written anew.
            const int start = static_cast<int>(before);
            const int size = static_cast<int>(in.device()->pos() - before);
            const int at = out.size();
            out.append(plainMessage.constData() + start, size);
            if (event.restampStoredWebForm(out.data() + at, size, now))
                continue;
            out.truncate(at);
            QBuffer tail(&out);
            tail.open(QIODevice::WriteOnly);
            tail.seek(at);
            QDataStream outStream(&tail);
            event.setEventTimeStamp(now);
            const bool ok = event.storeForWeb(outStream);
            if (!ok) {
                KL_ASSERT(ok);
                return QByteArray();
            }
            continue;
        }
        if (event.getEventType() == CEventType::ET_EndOfStream) {
            if (!taskSyncEvents.isEmpty() || out.size() == plainMessage.size())
                return out;
            KL_ASSERT_MSG(false, "re-stamped message changed its size");
            return QByteArray();
        }
        KL_ASSERT(false);
        KL_WARNING << "Skipping unreadable event of a plain message:" << event.toString();
        // A record that ends the stream in error must not hold the loop.
        if (in.device()->pos() == before || in.status() != QDataStream::Ok)
            break;
    }
    // Something of the file could not be read: what was re-stamped is not the
    // message that was queued.
    return QByteArray();
}

QByteArray CMessageCrypter::encryptMessageFromFile(IsRunnable isRunnable, const CKeyAES& key, const CPath& path,
                                                   QList<CEvent>& taskSyncEvents, const QDateTime& stamp)
{
    taskSyncEvents.clear();
    std::unique_ptr<CFile> file;
    if (CEncryptedFile::isInEncryptedArea(path))
        file = std::make_unique<CEncryptedFile>(path);
    else
        file = std::make_unique<CFile>(path);
    if (!file->exists()) {
        KL_ASSERT(file->exists());
        return QByteArray();
    }
    if (!file->open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file->size();
    QByteArray plainMessage = file->readAll();
    file->close();
    if (plainMessage.size() != size) {
        KL_ASSERT(plainMessage.size() == size);
        return QByteArray();
    }
    if (plainMessage.isEmpty()) {
        KL_ASSERT(!plainMessage.isEmpty());
        return QByteArray();
    }

    // A file left behind as an encrypted message (by an earlier client) is
    // opened and sent again under a fresh stamp.
    if (plainMessage.size() >= CMessageFormat::s_VersionWordSize
        && CMessageFormat::decodeVersion(readWord(plainMessage)) <= CMessageFormat::s_MaxVersion) {
        CEvent probe;
        if (!probe.loadEvent(plainMessage)) {
            QBuffer buffer(&plainMessage);
            buffer.open(QIODevice::ReadOnly);
            QByteArray decrypted;
            const DecryptionStatus status =
                decryptAndReadMessage(isRunnable, key, &buffer, decrypted, path.name());
            if (status != OK) {
                KL_ASSERT(status == OK);
                return QByteArray();
            }
            plainMessage = decrypted;
        }
    }

    const QByteArray stamped = updateEventTimestamps(isRunnable, plainMessage, taskSyncEvents, stamp);
    if (stamped.isEmpty()) {
        if (taskSyncEvents.isEmpty())
            KL_ASSERT(!plainMessage.isEmpty() && !stamped.isEmpty());
        return QByteArray();
    }
    QByteArray container;
    if (!CSAESWrapper::encryptWithKey(isRunnable, 1, CSAES::CryptType(0), stamped, key, &container)
        || container.isEmpty()) {
        KL_CRITICAL << "Failed to encrypt client events";
        return QByteArray();
    }
    return wordBytes(CMessageFormat::encodeVersion(CMessageFormat::s_WrittenVersion)) + container;
}

// ---- Reading -------------------------------------------------------------------------------

CMessageCrypter::DecryptionStatus CMessageCrypter::decryptAndReadMessage(IsRunnable isRunnable, const CKeyAES& key,
                                                                         QIODevice* device, QByteArray& plainMessage,
                                                                         const QString& messageID, bool report)
{
    plainMessage.clear();
    if (key.isEmpty() || !device || messageID.isEmpty()) {
        KL_ASSERT(!key.isEmpty() && device && !messageID.isEmpty());
        return Discarded;
    }
    const qint64 size = device->size();
    const QByteArray versionBytes = device->read(CMessageFormat::s_VersionWordSize);
    if (versionBytes.size() < CMessageFormat::s_VersionWordSize) {
        if (size <= CMessageFormat::s_VersionWordSize - 1) {
            if (report)
                KL_CRITICAL << "Message too short, discarding" << size << messageID;
            device->close();
            return Discarded;
        }
        if (report)
            KL_WARNING << "Failed to read version" << device->errorString() << messageID;
        return ReadFailed;
    }
    const quint32 word = readWord(versionBytes);
    const quint32 version = CMessageFormat::decodeVersion(word);
    if (version > CMessageFormat::s_MaxVersion) {
        // Bytes from outside (a log slot's junk, say): no fault of ours.
        if (report)
            KL_WARNING << "Discarding message with invalid version" << version << word << messageID;
        device->close();
        return Discarded;
    }

    if (version <= 1) {
        // The size comes from outside: check it before anything is allocated.
        const qint64 expected = size - CMessageFormat::s_VersionWordSize;
        if (expected > s_MaxMessageSize) {
            if (report)
                KL_CRITICAL << "Discarding message too large to read" << size << messageID;
            device->close();
            return Discarded;
        }
        const QByteArray payload = device->read(expected);
        if (payload.size() < expected) {
            if (report)
                KL_WARNING << "Failed to read data" << expected << device->errorString() << messageID;
            return ReadFailed;
        }
        device->close();
        // No container at all is not an encrypted empty message.
        if (payload.isEmpty() || !CSAESWrapper::decryptWithKey(isRunnable, payload, key, &plainMessage, report)) {
            plainMessage.clear();
            if (report)
                KL_CRITICAL << "Failed to decrypt, discarding message" << messageID;
            return DecryptFailed;
        }
        return OK;
    }

    const QByteArray checkBytes = device->read(CMessageFormat::s_CheckWordSize);
    if (checkBytes.size() < CMessageFormat::s_CheckWordSize) {
        if (size <= CMessageFormat::s_VersionWordSize + CMessageFormat::s_CheckWordSize - 1) {
            if (report)
                KL_CRITICAL << "Message too short, discarding" << size << messageID;
            device->close();
            return Discarded;
        }
        if (report)
            KL_WARNING << "Failed to read check bytes" << device->errorString() << messageID;
        return ReadFailed;
    }
    const quint32 check = readWord(checkBytes);
    if (word == CMessageFormat::checkWordFor(check)) {
        if (report)
            KL_WARNING << "Message with unsupported version received (upgrade required)" << version << messageID;
        return UpgradeRequired;
    }
    if (report)
        KL_CRITICAL << "Discarding message with invalid check" << word << check << messageID;
    device->close();
    return Discarded;
}

CMessageCrypter::DecryptionStatus CMessageCrypter::decryptAndReadMessageFile(IsRunnable isRunnable,
                                                                             const CKeyAES& key, const CPath& path,
                                                                             QByteArray& plainMessage)
{
    if (m_File.isOpen()) {
        KL_ASSERT(!m_File.isOpen());
        return ReadFailed;
    }
    m_File.setFileName(path);
    if (!m_File.exists())
        return Discarded;
    if (!m_File.open(QIODevice::ReadOnly)) {
        KL_WARNING << "Failed to open" << m_File.errorString() << path;
        return ReadFailed;
    }
    const DecryptionStatus status =
        decryptAndReadMessage(isRunnable, key, &m_File, plainMessage, path.absolutePathAndName());
    if (m_File.isOpen())
        m_File.close();
    if (status == Discarded || status == DecryptFailed)
        m_File.remove();
    return status;
}

bool CMessageCrypter::vouchesForEarlierSlots(const CKeyAES& key, const QByteArray& message, const QByteArray& messageID,
                                             unsigned int spaceID, CTransferTypes::Type type,
                                             const QString& logPosition)
{
    if (key.isEmpty() || messageID.isEmpty() || message.size() <= CMessageFormat::s_VersionWordSize)
        return false;
    if (CSAESWrapper::getCryptType(message.mid(CMessageFormat::s_VersionWordSize)) == CSAES::CT_Legacy)
        return false;
    QByteArray bytes = message;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray plainMessage;
    if (decryptAndReadMessage(&CTask::isApplicationRunning, key, &buffer, plainMessage,
                              QString::fromLatin1(messageID.left(64)), false) != OK)
        return false;
    const QByteArray keys[] = {messageID, plainMessage.isEmpty() ? QByteArray() : contentRecordKey(plainMessage)};
    bool known[] = {false, false};
    QString firstPosition;
    return takenInElsewhere(spaceID, type, keys, logPosition, known, firstPosition) == -1;
}

// ---- Storing -------------------------------------------------------------------------------

CMessageCrypter::RecordsResult CMessageCrypter::forEachMessageEvent(const QByteArray& plainMessage,
                                                                    IsRunnable isRunnable,
                                                                    const std::function<bool(CEvent&)>& onEvent,
                                                                    unsigned int spaceID, const QByteArray& messageID)
{
    QDataStream stream(plainMessage);
    for (;;) {
        if (!isRunnable())
            return RR_Stopped;
        const qint64 before = stream.device()->pos();
        CEvent event;
        // Records of other members are read with the peers' reader: nothing
        // local (types, attributes) passes into this device's tables.
        if (event.loadEventFromWeb(stream)) {
            if (!onEvent(event))
                return RR_Stopped;
            continue;
        }
        const int type = event.getEventType();
        switch (type) {
        case CEventType::ET_EndOfStream:
            return RR_Done;
        case CEventType::ET_Ignore:
            KL_WARNING << "Ignoring optional event in message" << spaceID << messageName(messageID);
            break;
        case CEventType::ET_Upgrade:
            KL_WARNING << "Upgrade required" << spaceID << messageName(messageID);
            return RR_Upgrade;
        case CEventType::ET_Corrupted:
            KL_WARNING << "Ignoring corrupted event" << spaceID << messageName(messageID);
            break;
        default:
            KL_WARNING << "Ignoring unknown event type" << spaceID << type << messageName(messageID);
            break;
        }
        // A record that read nothing, or a stream in error, has nothing more
        // to give.
        if (stream.device()->pos() == before || stream.status() != QDataStream::Ok)
            return RR_Done;
    }
}

bool CMessageCrypter::processPlainMessageData(DecryptionStatus status, const QByteArray& plainMessage,
                                              QSharedPointer<CSpace> space, unsigned int unused,
                                              const QByteArray& messageID, const QString& logPosition,
                                              IsRunnable isRunnable, CTransferTypes::Type type, unsigned int spaceID,
                                              const COptional<QString>& newLogPosition)
{
    Q_UNUSED(unused)
    if (status != OK) {
        KL_INFO << "Message not stored:" << spaceID << int(status) << logPosition << int(type)
                << (newLogPosition ? "true" : "false");
        switch (status) {
        case Discarded:
            return true;
        case UpgradeRequired:
            if (space)
                space->setUpgradeRequired();
            return false;
        case DecryptFailed:
            if (space)
                space->setSpaceError(CSpace::E_DATA_DECRYPT, true);
            return true;
        case ReadFailed:
        default:
            return false;
        }
    }
    if (space)
        space->unsetSpaceError(CSpace::E_DATA_DECRYPT, true);

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;

    CDBAPI db;
    // A message comes once. A copy of one taken in before, put into a later
    // slot of the log, would undo every change made since: it changes
    // nothing and only moves the position past itself. The ID in the
    // message's header is chosen by whoever writes the slot, so the message
    // is known by its content too: the plain message carries the sender's
    // stamp on every event, and nobody without the Space key can make
    // another message that opens to the same bytes. Neither record says
    // anything about time: a member who was offline for long sends older
    // changes in new messages, and those are taken in as always.
    const QByteArray contentKey = plainMessage.isEmpty() ? QByteArray() : contentRecordKey(plainMessage);
    const QByteArray keys[] = {messageID, contentKey};
    bool known[] = {false, false};
    QString firstPosition;
    const int copyOf = takenInElsewhere(spaceID, type, keys, logPosition, known, firstPosition);
    if (copyOf == -2)
        return false;
    if (copyOf >= 0) {
        if (copyOf == 0)
            KL_WARNING << QStringLiteral("Space %1: message %2 was taken in at log position %3; its copy at %4 "
                                         "changes nothing")
                              .arg(QString::number(spaceID), messageName(messageID), firstPosition, logPosition);
        else
            KL_WARNING << QStringLiteral("Space %1: the message at log position %2 (ID %3) holds the message taken "
                                         "in at log position %4; the copy changes nothing")
                              .arg(QString::number(spaceID), logPosition, messageName(messageID), firstPosition);
        if (newLogPosition && !db.updateLogPosition(spaceID, *newLogPosition, type))
            return false;
        return transaction.commit();
    }
    for (int i = 0; i < 2; ++i) {
        if (!keys[i].isEmpty() && !known[i] && !CDBAppliedMessages::insert(spaceID, type, keys[i], logPosition))
            return false;
    }
    const QByteArray positionBytes = logPosition.toUtf8();
    // The server took the message no later than now: what a sender's clock
    // wrote is judged against this moment by the rules by age (see
    // CEventHeader::boundedBySeen). Only while the server's clock is known
    // here, and not for a snapshot, whose rows tell old states as they were.
    bool serverKnown = false;
    const QDateTime seen =
        CServerClock::stampTime(space ? space->getEncodedServerString() : QString(), &serverKnown);
    const bool markSeen = serverKnown && type == CTransferTypes::DB_TRANSFERIN_MESSAGE;
    bool failed = false;
    const auto store = [&](CEvent& event) {
        event.m_Header.setEventOrigin(CEventType::EO_Log);
        event.m_Header.setLogPosition(positionBytes);
        if (markSeen)
            event.m_Header.setTakenInTime(seen);
        if (event.getEventType() == CEventType::ET_SetPublishData) {
            CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
            const bool hasKey = publish.hasPublishEncryptionKey() && !publish.getPublishEncryptionKey().isEmpty();
            const bool hasPath = publish.hasPublishShortUrlPath() && !publish.getPublishShortUrlPath().isEmpty();
            if (hasKey || hasPath) {
                // The message carries these in the clear inside its own
                // encryption; this device keeps them encrypted for the user.
                CUserDataCrypter crypter(loginUserName());
                QByteArray encrypted;
                if (publish.hasPublishEncryptionKey()) {
                    const bool ok = crypter.encrypt(&CTask::isApplicationRunning, publish.getPublishEncryptionKey(),
                                                    encrypted);
                    if (!ok) {
                        KL_ASSERT(ok);
                        failed = true;
                        return false;
                    }
                    publish.setPublishEncryptionKey(encrypted);
                }
                if (publish.hasPublishShortUrlPath()) {
                    const bool ok = crypter.encrypt(&CTask::isApplicationRunning, publish.getPublishShortUrlPath(),
                                                    encrypted);
                    if (!ok) {
                        KL_ASSERT(ok);
                        failed = true;
                        return false;
                    }
                    publish.setPublishShortUrlPath(encrypted);
                }
            }
        }
        const QByteArray bytes = event.storeForDB();
        if (bytes.isEmpty() || !db.insertEventIn(spaceID, bytes, type)) {
            failed = true;
            return false;
        }
        return true;
    };

    const RecordsResult result = forEachMessageEvent(plainMessage, isRunnable, store, spaceID, messageID);
    if (result == RR_Upgrade) {
        if (space)
            space->setUpgradeRequired();
        return false;
    }
    if (result != RR_Done || failed)
        return false;
    if (newLogPosition && !db.updateLogPosition(spaceID, *newLogPosition, type))
        return false;
    if (!transaction.commit())
        return false;
    if (space) {
        if (type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)
            space->scheduleSnapshotAsap();
        else
            space->scheduleSynchronizerAsap();
    }
    return true;
}

bool CMessageCrypter::processMessageData(IsRunnable decryptRunnable, unsigned int passedOn, QIODevice* device,
                                         const QByteArray& messageID, const QString& logPosition,
                                         QSharedPointer<CSpace> space, IsRunnable storeRunnable,
                                         CTransferTypes::Type type, const COptional<QString>& newLogPosition)
{
    if (!space) {
        KL_ASSERT(space);
        return false;
    }
    QByteArray plainMessage;
    const DecryptionStatus status =
        decryptAndReadMessage(decryptRunnable, space->getSpaceKeyBytes(), device, plainMessage, messageName(messageID));
    return processPlainMessageData(status, plainMessage, space, passedOn, messageID, logPosition, storeRunnable, type,
                                   space->getSpaceID(), newLogPosition);
}

bool CMessageCrypter::processMessage(IsRunnable decryptRunnable, unsigned int passedOn, const QByteArray& messageID,
                                     const QString& logPosition, QSharedPointer<CSpace> space,
                                     IsRunnable storeRunnable, CTransferTypes::Type type,
                                     const COptional<QString>& newLogPosition)
{
    if (!space) {
        KL_ASSERT(space);
        return false;
    }
    // The ID names a file: only the global-ID form may, so that no name from
    // outside reaches another folder. Such a message can never be read.
    if (!isGlobalIDForm(messageID)) {
        KL_CRITICAL << "Discarding message with an invalid ID" << space->getSpaceID() << messageID.size();
        return true;
    }
    const CPath path = space->getTransferInPath(QString::fromLatin1(messageID));
    CFile file;
    CMessageCrypter crypter(file);
    QByteArray plainMessage;
    const DecryptionStatus status =
        crypter.decryptAndReadMessageFile(decryptRunnable, space->getSpaceKeyBytes(), path, plainMessage);
    const bool done = processPlainMessageData(status, plainMessage, space, passedOn, messageID, logPosition,
                                              storeRunnable, type, space->getSpaceID(), newLogPosition);
    if (done)
        CFile::remove(path);
    return done;
}

// ---- The old incoming-transfer table -------------------------------------------------------

COptional<QSet<unsigned int>> CMessageCrypter::convertFromOldTransferIn()
{
    bool made = false;
    CDBQuery keys = CDBQuery::mkQuery(
        QStringLiteral("SELECT r.UserRegName, s.ID, s.SpaceKey FROM tbl_space s INNER JOIN tbl_registration r "
                       "ON r.ID = s.RegistrationID WHERE length(s.SpaceKey) > 1 AND length(r.UserRegName) > 0"),
        &made);
    if (!made || !keys.execute())
        return COptional<QSet<unsigned int>>();
    QHash<unsigned int, CKeyAES> spaceKeys;
    while (keys.next()) {
        bool ok = false;
        const QString userName = keys.valueAsString(QStringLiteral("UserRegName"), &ok, true);
        const unsigned int spaceID = keys.valueAsUInt(QStringLiteral("ID"), &ok, true);
        const QByteArray stored = keys.valueAsByteArray(QStringLiteral("SpaceKey"), &ok, true);
        CLocalCrypter crypter(userName);
        QByteArray base64;
        if (!crypter.decrypt(&CTask::isApplicationRunning, stored, base64))
            return COptional<QSet<unsigned int>>();
        spaceKeys.insert(spaceID, CKeyAES::fromBase64(QString::fromLatin1(base64)));
    }

    CDBQuery rows = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_transferin"), &made);
    if (!made || !rows.execute())
        return COptional<QSet<unsigned int>>();
    QSet<unsigned int> unreadable;
    CDBAPI db;
    while (rows.next()) {
        bool ok = false;
        const unsigned int id = rows.valueAsUInt(QStringLiteral("ID"), &ok, true);
        const unsigned int spaceID = rows.valueAsUInt(QStringLiteral("SpaceID"), &ok, true);
        const int type = rows.valueAsInt(QStringLiteral("Type"), &ok, true);
        const QByteArray globalID = rows.valueAsByteArray(QStringLiteral("GlobalID"), &ok, true);
        const QString logPosition = rows.valueAsString(QStringLiteral("LogPosition"), &ok, true);

        const QString name = latin1UpToZero(globalID);
        // The name comes from a table an older client filled from the server:
        // only a plain file name stays inside the Space's folder.
        const bool safeName = isGlobalIDForm(name.toLatin1());
        const CPath path = CKernel::sSettings()->getLocalTransferInFolder(spaceID).append(CPath(name));
        CFile file;
        CMessageCrypter crypter(file);
        QByteArray plainMessage;
        const DecryptionStatus status = safeName
            ? crypter.decryptAndReadMessageFile(&CTask::isApplicationRunning, spaceKeys.value(spaceID), path,
                                                plainMessage)
            : Discarded;
        if (status != OK) {
            KL_WARNING << "Old incoming message not readable:" << int(status) << id << spaceID << type << name
                       << logPosition;
            // A discarded or undecryptable file went with the read already.
            if (safeName && CFile::exists(path))
                CFile::remove(path);
            unreadable.insert(spaceID);
            continue;
        }
        if (!processPlainMessageData(OK, plainMessage, QSharedPointer<CSpace>(), 0, globalID, logPosition,
                                     &crypterAlwaysRunnable, CTransferTypes::Type(type), spaceID, COptional<QString>()))
            return COptional<QSet<unsigned int>>();
        if (!db.deleteRowsByID(QStringLiteral("tbl_transferin"), QStringLiteral("ID"), id, QString()))
            return COptional<QSet<unsigned int>>();
        CFile::remove(path);
    }
    return COptional<QSet<unsigned int>>(unreadable);
}
