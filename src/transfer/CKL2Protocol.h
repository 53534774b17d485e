// The KL2 protocol of the host servers: its log position, which the host
// server protocol v3 shares, and the scan that cuts a downloaded stretch of a
// log page into message frames with the positions of each.
#pragma once

#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <memory>

class QTemporaryFile;

class CKL2Protocol
{
public:
    // A place in a Space's log on a host server: the page file (counted from
    // 0), the byte offset in it, and the size of the whole frame that begins
    // there (-1 when not known). Written "page_offset" with ":size" when the
    // size is known; "" reads as the log's start.
    class CKL2LogPos : public ATransferProtocol::CLogPos
    {
    public:
        // The bytes of one page as the continuous form counts them.
        static constexpr qint64 s_PageSpan = 8388608;
        // The snapshot distance when the Space sets none.
        static constexpr qint64 s_DefaultSnapshotInterval = 0x60000;

        CKL2LogPos();
        CKL2LogPos(qint64 logPage, qint64 logOffset, qint64 messageSize);
        explicit CKL2LogPos(const QString& text);

        qint64 getMessageSize() const { return m_MessageSize; }

        QString toString() const override;
        // page * 8 MiB + offset: every position of one log on one line.
        qint64 getContinuousLogPosition() const override;
        bool shouldCreateSnapshot(const QByteArray& deviceID, qint64 interval,
                                  const QSharedPointer<ATransferProtocol::CLogPos>& lastSnapshotPosition) const override;

        // Later in the log or at the same place; the frame size plays no part.
        bool operator>=(const CKL2LogPos& other) const;
        // Any of page, offset and frame size differ.
        bool operator!=(const CKL2LogPos& other) const;

    private:
        qint64 m_MessageSize = -1;
    };

    CKL2Protocol();
    ~CKL2Protocol();
    CKL2Protocol(const CKL2Protocol&) = delete;
    CKL2Protocol& operator=(const CKL2Protocol&) = delete;

    // A fresh, not yet opened temporary file for the next log read, the base
    // position back at its default.
    void resetLogBuffer();
    // The log buffer holding bytes, positioned at its start, its first byte
    // at base. False when no temporary file could be written.
    bool loadLogBuffer(const QByteArray& bytes, const CKL2LogPos& base);

    // The next whole frame of the log buffer from its read position on,
    // stepping over damaged bytes. Only eProtocolNoError sets the outputs:
    // the frame's own position (with its size) and the one after it.
    ATransfer::ProtocolError deserializeNextMessage(CKL2LogPos& messagePosition, QByteArray& id,
                                                    CKL2LogPos& nextPosition, QByteArray& data);
    // The same with both positions as text; they are written back,
    // normalised, whatever the result.
    ATransfer::ProtocolError deserializeNextMessage2(QString& messagePosition, QByteArray& id,
                                                     QString& nextPosition, QByteArray& data);

private:
    std::unique_ptr<QTemporaryFile> m_GetLogBuffer;
    // The log position of the buffer's first byte.
    CKL2LogPos m_BaseLogPos;
};

// The number in place index of a position text split at every ":" and "_",
// or -1 when there is none or it is no number.
qint64 getfromLogPosition(const QString& text, quint32 index);
