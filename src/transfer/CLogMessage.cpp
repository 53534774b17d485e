#include "transfer/CLogMessage.h"

#include "kernel/CGlobal.h"

#include <QIODevice>

const QByteArray CLogMessage::expectedMagicStart = QByteArray("\xFA\x01\xAB\x02", 4);
const QByteArray CLogMessage::expectedMagicEnd = QByteArray("\xFA\x02\xCD\xFE", 4);

namespace {

QString positionText(qint64 page, qint64 offset, qint64 size)
{
    QString text = QStringLiteral("%1_%2").arg(page).arg(offset);
    if (size >= 0)
        text += QStringLiteral(":%1").arg(size);
    return text;
}

bool writeRaw(QDataStream& stream, const QByteArray& bytes)
{
    return stream.writeRawData(bytes.constData(), bytes.size()) == bytes.size();
}

} // namespace

int hashArray(int seed, const QByteArray& array, int index, int count)
{
    if (count <= 0)
        return seed;
    quint32 h = static_cast<quint32>(seed);
    const int end = qMin(array.size(), index + count);
    for (int i = qMax(0, index); i < end; ++i) {
        h = (h << 4) + static_cast<quint8>(array.at(i));
        const quint32 g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g;
            // An arithmetic shift: the sign bit fills the vacated bits. The
            // stored checksums depend on it.
            h ^= static_cast<quint32>(static_cast<qint32>(g) >> 24);
        }
    }
    return static_cast<int>(h);
}

QByteArray readBytes(QDataStream& stream, int count, bool* ok)
{
    QByteArray bytes(qMax(0, count), '\0');
    const int read = count > 0 ? stream.readRawData(bytes.data(), count) : 0;
    if (ok)
        *ok = read == count;
    return bytes;
}

quint16 CLogMessage::checksum(const QByteArray& id, const QByteArray& data)
{
    const int idHash = hashArray(0, id, 0, s_IDSize);
    const quint32 h = static_cast<quint32>(hashArray(idHash, data, 0, data.size()));
    return static_cast<quint16>((h & 0xFFFFu) ^ (h >> 16));
}

QByteArray CLogMessage::serialize(QByteArray id, QByteArray data)
{
    const bool empty = id.isEmpty() || data.isEmpty();
    while (id.size() < s_IDSize)
        id.append('\0');
    const quint16 sum = checksum(id, data);
    if (empty) {
        KL_CRITICAL << "unable to serialize";
        return QByteArray();
    }
    QByteArray frame;
    frame.reserve(data.size() + s_Overhead);
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    bool ok = writeRaw(stream, expectedMagicStart);
    if (ok) {
        stream << sum << static_cast<quint32>(data.size());
        ok = stream.status() == QDataStream::Ok;
    }
    ok = ok && writeRaw(stream, id.left(s_IDSize)) && writeRaw(stream, data) && writeRaw(stream, expectedMagicEnd);
    if (!ok) {
        KL_CRITICAL << "unable to serialize";
        return QByteArray();
    }
    return frame;
}

bool CLogMessage::fill(QDataStream& stream, quint32 offsetInBuffer, qint64 basePage, qint64 baseOffset)
{
    QIODevice* device = stream.device();
    const qint64 frameOffset = baseOffset + offsetInBuffer;
    QString position = positionText(basePage, frameOffset, -1);
    bool ok = false;
    m_MagicStart = readBytes(stream, 4, &ok);
    if (!ok || m_MagicStart != expectedMagicStart)
        return false;
    const QByteArray checksumBytes = readBytes(stream, 2, &ok);
    if (!ok) {
        KL_CRITICAL << "corrupted log: no valid checksum";
        return false;
    }
    m_Checksum = static_cast<quint16>(static_cast<quint8>(checksumBytes[0]) | (static_cast<quint8>(checksumBytes[1]) << 8));
    const QByteArray lengthBytes = readBytes(stream, 4, &ok);
    m_DataLength = 0;
    for (int i = 3; ok && i >= 0; --i)
        m_DataLength = (m_DataLength << 8) | static_cast<quint8>(lengthBytes[i]);
    // The length comes from the server: checked in 64 bits against the bytes
    // there before anything is read or allocated.
    const qint64 frameSize = static_cast<qint64>(m_DataLength) + s_Overhead;
    const qint64 available = device ? device->size() - offsetInBuffer : 0;
    if (!ok || static_cast<qint64>(offsetInBuffer) + frameSize > (device ? device->size() : 0)) {
        KL_CRITICAL << "corrupted log: message tuncated at position" << offsetInBuffer << "expected message size:"
                    << frameSize << "but got only:" << available
                    << QStringLiteral("checksum: 0x %1").arg(m_Checksum, 0, 16) << position;
        return false;
    }
    position = positionText(basePage, frameOffset, frameSize);
    m_ID = readBytes(stream, s_IDSize, &ok);
    if (!ok) {
        KL_CRITICAL << "corrupted log: failed to read ID" << position;
        return false;
    }
    m_Data = readBytes(stream, static_cast<int>(m_DataLength), &ok);
    if (!ok) {
        KL_CRITICAL << "corrupted log: invalid data" << position;
        return false;
    }
    m_MagicEnd = readBytes(stream, 4, &ok);
    if (!ok || m_MagicEnd != expectedMagicEnd) {
        KL_CRITICAL << "corrupted log: invalid magic end value" << position;
        return false;
    }
    const quint16 computed = checksum(m_ID, m_Data);
    if (computed == m_Checksum)
        return true;
    KL_CRITICAL << "corrupted log: wrong checksum: expected:" << m_Checksum << "got:" << computed << position;
    return false;
}

CLogMessage::ScanResult CLogMessage::scanNext(QIODevice* device, qint64 basePage, qint64 baseOffset,
                                              CLogMessage& frame, quint32& frameOffset)
{
    if (!device) {
        klPrintAssert("m_GetLogBuffer", __FILE__, __LINE__);
        return SR_NoBuffer;
    }
    if (!device->isOpen()) {
        klPrintAssert("m_GetLogBuffer->isOpen()", __FILE__, __LINE__);
        return SR_NoBuffer;
    }
    quint32 c = static_cast<quint32>(device->pos());
    quint32 skipped = 0;
    QDataStream stream(device);
    stream.setByteOrder(QDataStream::LittleEndian);
    for (;;) {
        if (stream.atEnd()) {
            if (skipped == 0)
                return SR_NoData;
            KL_WARNING << "junk at end of file of size" << skipped << positionText(basePage, baseOffset, -1)
                       << device->size();
            return SR_Junk;
        }
        stream.resetStatus();
        if (frame.fill(stream, c, basePage, baseOffset))
            break;
        ++c;
        ++skipped;
        device->seek(c);
    }
    if (skipped != 0)
        KL_CRITICAL << "corrupted log of length" << skipped;
    frameOffset = c;
    return SR_Found;
}
