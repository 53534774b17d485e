#include "transfer/ATransferProtocol.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "transfer/CMessageCrypter.h"

#include <QBuffer>

#include <cmath>

namespace {
bool alwaysRunnable() { return true; }
} // namespace

qint64 ATransferProtocol::CLogPos::getDeviceSnapshotOffset(qint64 interval, const QByteArray& deviceID) const
{
    if (deviceID.isEmpty()) {
        KL_ASSERT(!deviceID.isEmpty());
        return 0;
    }
    qint64 sum = 0;
    for (const char byte : deviceID)
        sum += static_cast<qint8>(byte);
    const quint64 r = static_cast<quint64>(sum) % 41u;
    const double shift = (static_cast<double>(r) - 20.0) * 0.01 * static_cast<double>(interval);
    return interval + static_cast<qint64>(std::trunc(shift));
}

ATransferProtocol::ATransferProtocol(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<ATransfer>("ATransfer");
    qRegisterMetaType<ATransfer::HostServerStatus>("ATransfer::HostServerStatus");
}

ATransferProtocol::~ATransferProtocol() = default;

void ATransferProtocol::initGetLog(const QSharedPointer<CSpace>& space, CTransferTypes::Type type)
{
    m_Space = space;
    m_LogType = type;
    m_ValidMessagesFound = false;
    m_UnreadablePassed = false;
}

bool ATransferProtocol::insertMessageUpdateLogPosition(const QByteArray& id, const QString& logPosition,
                                                       const QString& nextLogPosition, const QByteArray& data)
{
    if (!m_Space)
        return true;
    if (nextLogPosition.isEmpty()) {
        klPrintAssert("!nextLogPos.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!id.isEmpty())
        m_ValidMessagesFound = true;
    if (m_Space->getPhase() == CSpace::P_CLEANUP_BLOBS && m_Space->hasReachedMaxLogPos(m_LogType, false))
        return true;
    if (m_Space->getMode() == CSpace::M_PointInTimeRecovery && m_Space->hasReachedMaxLogPos(m_LogType, true)) {
        m_Space->setLogPosition(m_LogType, nextLogPosition, false, nullptr);
        return true;
    }
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (CMessageCrypter::processMessageData(&CTask::isApplicationRunning, 0, &buffer, id, logPosition, m_Space,
                                            &alwaysRunnable, m_LogType, COptional<QString>(nextLogPosition))) {
        m_Space->setLogPosition(m_LogType, nextLogPosition, false, nullptr);
        return true;
    }
    KL_CRITICAL << "failed to insert Message" << id << logPosition << nextLogPosition;
    return false;
}

bool ATransferProtocol::insertMessageAt(const QByteArray& id, const QString& logPosition, const QByteArray& data)
{
    if (!m_Space)
        return true;
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (!CMessageCrypter::processMessageData(&CTask::isApplicationRunning, 0, &buffer, id, logPosition, m_Space,
                                             &alwaysRunnable, m_LogType, COptional<QString>())) {
        KL_CRITICAL << "failed to insert Message" << id << logPosition;
        return false;
    }
    m_ValidMessagesFound = true;
    return true;
}

bool ATransferProtocol::passUnreadableMessages(const QString& nextLogPosition)
{
    if (!m_Space)
        return true;
    if (m_Space->getPhase() == CSpace::P_CLEANUP_BLOBS && m_Space->hasReachedMaxLogPos(m_LogType, false))
        return true;
    bool moved = false;
    if (!m_Space->setLogPosition(m_LogType, nextLogPosition, true, &moved)) {
        KL_CRITICAL << "failed to store the log position after unreadable messages" << nextLogPosition;
        return false;
    }
    KL_LOG << "unreadable log messages passed, log position now" << nextLogPosition;
    m_UnreadablePassed = m_UnreadablePassed || moved;
    return true;
}

bool ATransferProtocol::mayPassUnreadable(const QString&) const
{
    return true;
}

CMessageCrypter::DecryptionStatus ATransferProtocol::openWithSpaceKey(const QByteArray& data,
                                                                     const QByteArray& id) const
{
    if (!m_Space)
        return CMessageCrypter::OK;
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray plain;
    return CMessageCrypter::decryptAndReadMessage(&CTask::isApplicationRunning, m_Space->getSpaceKeyBytes(), &buffer,
                                                  plain, QString::fromLatin1(id.left(64)), false);
}

ATransfer::ProtocolError ATransferProtocol::deserializeAndInsertMessages(QString logPosition, QByteArray& id)
{
    QString nextLogPosition;
    QByteArray data;
    QByteArray taken = id;
    for (;;) {
        QByteArray next = taken;
        const ATransfer::ProtocolError result = deserializeNextMessage2(logPosition, next, nextLogPosition, data);
        if (result != ATransfer::eProtocolNoError) {
            id = next;
            return result;
        }
        // The pipeline drops a message that does not open and moves on;
        // here that would use up a position that may yet hold one.
        if (m_Space && !mayPassUnreadable(logPosition)) {
            const CMessageCrypter::DecryptionStatus status = openWithSpaceKey(data, next);
            if (status == CMessageCrypter::Discarded || status == CMessageCrypter::DecryptFailed) {
                KL_LOG << "log entry at" << logPosition << "does not open; read again later";
                id = taken;
                return ATransfer::eProtocolNoData;
            }
        }
        if (!insertMessageUpdateLogPosition(next, logPosition, nextLogPosition, data)) {
            id = next;
            return ATransfer::eProtocolWritingDestination;
        }
        taken = next;
    }
}

CFile* ATransferProtocol::createNewFileForReading(const CPath& from)
{
    if (from.isEmpty()) {
        KL_ASSERT(!from.isEmpty());
        return nullptr;
    }
    CEncryptedFile* file = new CEncryptedFile(from);
    if (!file->exists()) {
        KL_CRITICAL << "Src does not exists" << from;
        KL_ASSERT(false);
        delete file;
        return nullptr;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Could not open " << from << file->errorString();
        KL_ASSERT(false);
        delete file;
        return nullptr;
    }
    return file;
}

CFile* ATransferProtocol::createNewFileForWriting(const CPath& to)
{
    if (to.isEmpty()) {
        KL_ASSERT(!to.isEmpty());
        return nullptr;
    }
    const CPath parent(to.absolutePath());
    if (!CDir(parent).exists() && !CDir().mkpath(parent)) {
        KL_CRITICAL << "Could not create" << to << ".parent()";
        KL_ASSERT(false);
        return nullptr;
    }
    CFile* file = new CFile(to);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Could not open" << to << file->errorString();
        KL_ASSERT(false);
        delete file;
        return nullptr;
    }
    return file;
}
