// Fuzzes the HTTP request parser with what a client may send. The first two
// bytes steer the run: the size of the pieces the rest arrives in (0: all at
// once) and the body limit (0: none); the remaining bytes are the stream, fed
// the way a connection feeds it, resuming after every head and message end.
// Whatever the input, the parser must consume what it is given, make
// progress, and keep its requests within the limits.
#include "platform/http/CHttpRequestParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qint64 step = data[0] == 0 ? qint64(size) : qint64(data[0]);
    CHttpLimits limits;
    limits.m_MaxUrlLength = 512;
    limits.m_MaxHeaderBytes = 2048;
    limits.m_MaxHeaderCount = 16;
    limits.m_MaxBodySize = data[1] == 0 ? -1 : qint64(data[1]) * 16;

    const char* stream = reinterpret_cast<const char*>(data) + 2;
    const qint64 length = qint64(size) - 2;
    CHttpRequestParser parser(limits);
    qint64 offset = 0;
    qint64 chunkEnd = 0;
    qint64 bodyBytes = 0;
    qint64 rounds = 0;
    while (offset < length) {
        if (++rounds > 3 * length + 16)
            abort(); // no progress
        if (offset >= chunkEnd)
            chunkEnd = qMin(length, offset + step);
        qint64 used = -1;
        const CHttpRequestParser::Status status = parser.feed(stream + offset, chunkEnd - offset, &used);
        if (used < 0 || used > chunkEnd - offset)
            abort();
        offset += used;
        for (const QByteArray& piece : parser.takeBodyPieces())
            bodyBytes += piece.size();
        if (limits.m_MaxBodySize >= 0 && bodyBytes > limits.m_MaxBodySize)
            abort();

        switch (status) {
        case CHttpRequestParser::StatusNeedMore:
            if (offset != chunkEnd)
                abort(); // everything given must be taken
            break;
        case CHttpRequestParser::StatusHead: {
            const CHttpRequestHead& head = parser.head();
            if (head.m_Target.size() > limits.m_MaxUrlLength || head.m_Headers.size() > limits.m_MaxHeaderCount)
                abort();
            for (const CHttpHeaders::Entry& entry : head.m_Headers.entries()) {
                if (!CHttpHeaders::isValidName(entry.first) || entry.first != entry.first.toLower())
                    abort();
            }
            if (!parser.bodyFitsLimit())
                return 0; // the connection refuses the body here
            break;
        }
        case CHttpRequestParser::StatusMessageEnd:
            bodyBytes = 0;
            break;
        case CHttpRequestParser::StatusError:
            if (parser.errorStatus() < 400 || parser.errorStatus() > 599)
                abort();
            return 0;
        }
    }
    return 0;
}
