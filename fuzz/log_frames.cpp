// Fuzzes the scan over a downloaded stretch of a log page: frames are cut
// from any buffer until a result other than a found frame. Each frame found
// must serialise to the very bytes it was read from, and the offsets must
// only grow.
//
// Long run by hand:
//   build/test/fuzz/fuzz_log_frames -max_total_time=600 fuzz/corpus/log_frames
#include "FuzzSupport.h"
#include "transfer/CLogMessage.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    qint64 lastEnd = 0;
    for (;;) {
        CLogMessage frame;
        quint32 offset = 0;
        const CLogMessage::ScanResult result = CLogMessage::scanNext(&buffer, 0, 0, frame, offset);
        if (result != CLogMessage::SR_Found) {
            check(result == CLogMessage::SR_NoData || result == CLogMessage::SR_Junk);
            return 0;
        }
        check(offset >= lastEnd);
        const qint64 frameSize = qint64(frame.m_Data.size()) + CLogMessage::s_Overhead;
        check(offset + frameSize <= bytes.size());
        check(buffer.pos() == offset + frameSize);
        const QByteArray again = CLogMessage::serialize(frame.m_ID, frame.m_Data);
        // An empty data field is a valid frame on the server but never written.
        if (!frame.m_Data.isEmpty() && !frame.m_ID.isEmpty())
            check(again == bytes.mid(int(offset), int(frameSize)));
        lastEnd = offset + frameSize;
    }
}
