// One frame of a host server's log page: a message with its 32-byte
// identifier between two magic values, protected by a 16-bit checksum.
//
//   FA 01 AB 02 | checksum (2) | N (4) | identifier (32) | data (N) | FA 02 CD FE
//
// Little-endian numbers; a frame is N + 46 bytes; frames follow one another
// without padding. The checksum is part of the stored format (see
// docs/protocols/host-kl2.md).
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

class QIODevice;

class CLogMessage
{
public:
    static const QByteArray expectedMagicStart;
    static const QByteArray expectedMagicEnd;
    static constexpr int s_IDSize = 32;
    static constexpr int s_Overhead = 46;

    // The frame's bytes, or empty when the identifier or the data is empty.
    static QByteArray serialize(QByteArray id, QByteArray data);
    // Reads one frame at the stream's position; offsetInBuffer is where it
    // starts within the device, basePage/baseOffset the log position of the
    // device's first byte. True for a whole, consistent frame.
    bool fill(QDataStream& stream, quint32 offsetInBuffer, qint64 basePage, qint64 baseOffset);

    static quint16 checksum(const QByteArray& id, const QByteArray& data);

    // The outcome of scanning a buffer for its next frame.
    enum ScanResult : int { SR_Found = 0, SR_NoData = 1, SR_Junk = 2, SR_NoBuffer = 3 };
    // Finds the next whole frame from the device's read position on,
    // stepping over damaged bytes one at a time. On SR_Found the frame's
    // offset within the device is in frameOffset and the device stands
    // after the frame.
    static ScanResult scanNext(QIODevice* device, qint64 basePage, qint64 baseOffset, CLogMessage& frame,
                               quint32& frameOffset);

    QByteArray m_MagicStart;
    quint16 m_Checksum = 0;
    quint32 m_DataLength = 0;
    QByteArray m_ID;
    QByteArray m_Data;
    QByteArray m_MagicEnd;
};

// The running hash of count bytes of array from index on, continuing from seed.
int hashArray(int seed, const QByteArray& array, int index, int count);
// Exactly count bytes with one raw read; bytes not delivered stay zero.
QByteArray readBytes(QDataStream& stream, int count, bool* ok);

// Writes a value raw, without a length prefix; true when all of it was written.
template <typename T>
bool writeValue(QDataStream& stream, T value);

template <>
inline bool writeValue<QByteArray>(QDataStream& stream, QByteArray value)
{
    return stream.writeRawData(value.constData(), value.size()) == value.size();
}
