#include "transfer/CKL2Protocol.h"

#include "kernel/CGlobal.h"
#include "transfer/CLogMessage.h"
#include "transfer/CTempFileHandler.h"

#include <QRegularExpression>
#include <QTemporaryFile>

qint64 getfromLogPosition(const QString& text, quint32 index)
{
    if (text.isEmpty())
        return -1;
    static const QRegularExpression separators(QStringLiteral("[:_]"));
    const QStringList parts = text.split(separators, Qt::KeepEmptyParts);
    if (parts.isEmpty() || index >= static_cast<quint32>(parts.size()))
        return -1;
    bool ok = false;
    const qint64 value = parts.at(static_cast<int>(index)).toLongLong(&ok, 10);
    if (!ok) {
        KL_ASSERT(ok);
        return -1;
    }
    return value;
}

CKL2Protocol::CKL2LogPos::CKL2LogPos()
    : CKL2LogPos(-1, -1, -1)
{
}

CKL2Protocol::CKL2LogPos::CKL2LogPos(qint64 logPage, qint64 logOffset, qint64 messageSize)
    : m_MessageSize(messageSize == 0 ? -1 : messageSize)
{
    setPosition(logPage, logOffset);
}

CKL2Protocol::CKL2LogPos::CKL2LogPos(const QString& text)
    : CKL2LogPos(text.isEmpty() ? 0 : getfromLogPosition(text, 0), text.isEmpty() ? 0 : getfromLogPosition(text, 1),
                 getfromLogPosition(text, 2))
{
}

QString CKL2Protocol::CKL2LogPos::toString() const
{
    if (getLogPage() < 0 || getLogOffset() < 0) {
        KL_ASSERT(false);
        return QStringLiteral("0_0");
    }
    QString text = QStringLiteral("%1_%2").arg(getLogPage()).arg(getLogOffset());
    if (m_MessageSize >= 0)
        text += QStringLiteral(":%1").arg(m_MessageSize);
    return text;
}

qint64 CKL2Protocol::CKL2LogPos::getContinuousLogPosition() const
{
    // Positions come from the database and from servers: unsigned arithmetic
    // keeps absurd page numbers from overflowing.
    return static_cast<qint64>(static_cast<quint64>(getLogPage()) * static_cast<quint64>(s_PageSpan) +
                               static_cast<quint64>(getLogOffset()));
}

bool CKL2Protocol::CKL2LogPos::shouldCreateSnapshot(
    const QByteArray& deviceID, qint64 interval,
    const QSharedPointer<ATransferProtocol::CLogPos>& lastSnapshotPosition) const
{
    if (deviceID.isEmpty()) {
        KL_ASSERT(!deviceID.isEmpty());
        return false;
    }
    const qint64 distance = getDeviceSnapshotOffset(interval > 0 ? interval : s_DefaultSnapshotInterval, deviceID);
    const qint64 from = lastSnapshotPosition ? lastSnapshotPosition->getContinuousLogPosition() : 0;
    qint64 due = 0;
    if (__builtin_add_overflow(from, distance, &due))
        return false;
    return getContinuousLogPosition() > due;
}

bool CKL2Protocol::CKL2LogPos::operator>=(const CKL2LogPos& other) const
{
    return getLogPage() > other.getLogPage() ||
           (getLogPage() == other.getLogPage() && getLogOffset() >= other.getLogOffset());
}

bool CKL2Protocol::CKL2LogPos::operator!=(const CKL2LogPos& other) const
{
    return getLogPage() != other.getLogPage() || getLogOffset() != other.getLogOffset() ||
           m_MessageSize != other.m_MessageSize;
}

CKL2Protocol::CKL2Protocol() = default;

CKL2Protocol::~CKL2Protocol() = default;

void CKL2Protocol::resetLogBuffer()
{
    if (m_GetLogBuffer)
        m_GetLogBuffer->close();
    CTempFileHandler* handler = CTempFileHandler::instance();
    m_GetLogBuffer.reset(handler ? handler->newTempFile() : nullptr);
    if (!m_GetLogBuffer || !m_GetLogBuffer->fileName().isNull())
        KL_ASSERT(m_GetLogBuffer && m_GetLogBuffer->fileName().isNull());
    m_BaseLogPos = CKL2LogPos();
}

bool CKL2Protocol::loadLogBuffer(const QByteArray& bytes, const CKL2LogPos& base)
{
    resetLogBuffer();
    if (!m_GetLogBuffer || !m_GetLogBuffer->open())
        return false;
    m_BaseLogPos = base;
    return m_GetLogBuffer->write(bytes) == bytes.size() && m_GetLogBuffer->flush() && m_GetLogBuffer->seek(0);
}

ATransfer::ProtocolError CKL2Protocol::deserializeNextMessage(CKL2LogPos& messagePosition, QByteArray& id,
                                                              CKL2LogPos& nextPosition, QByteArray& data)
{
    CLogMessage frame;
    quint32 offset = 0;
    switch (CLogMessage::scanNext(m_GetLogBuffer.get(), m_BaseLogPos.getLogPage(), m_BaseLogPos.getLogOffset(), frame,
                                  offset)) {
    case CLogMessage::SR_NoBuffer:
        return ATransfer::eProtocolWritingDestination;
    case CLogMessage::SR_NoData:
        return ATransfer::eProtocolNoData;
    case CLogMessage::SR_Junk:
        return ATransfer::eProtocolJunkAtEndOfLog;
    case CLogMessage::SR_Found:
        break;
    }
    const qint64 frameSize = static_cast<qint64>(frame.m_DataLength) + CLogMessage::s_Overhead;
    const qint64 start = m_BaseLogPos.getLogOffset() + offset;
    id = frame.m_ID;
    data = frame.m_Data;
    messagePosition = CKL2LogPos(m_BaseLogPos.getLogPage(), start, frameSize);
    nextPosition = CKL2LogPos(m_BaseLogPos.getLogPage(), start + frameSize, -1);
    return ATransfer::eProtocolNoError;
}

ATransfer::ProtocolError CKL2Protocol::deserializeNextMessage2(QString& messagePosition, QByteArray& id,
                                                               QString& nextPosition, QByteArray& data)
{
    CKL2LogPos message(messagePosition);
    CKL2LogPos next(nextPosition);
    const ATransfer::ProtocolError result = deserializeNextMessage(message, id, next, data);
    messagePosition = message.toString();
    nextPosition = next.toString();
    return result;
}
