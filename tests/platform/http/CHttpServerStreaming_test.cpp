#include "HttpTestSupport.h"
#include "support/AddressSanitizer.h"

#include "platform/http/CHttpServer.h"
#include "platform/http/CHttpServerConnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace httptest;

#if defined(KL_TEST_ASAN)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

// AddressSanitizer keeps freed blocks in quarantine (256 MB of them) to catch
// late uses, and they stay resident: streamed blocks that were long written
// and freed would count as if the server still held them. Draining the
// quarantine now and then leaves only what is really alive in the count.
void dropSanitizerQuarantine()
{
#if defined(KL_TEST_ASAN)
    __sanitizer_purge_allocator();
#endif
}

class HttpStreaming : public HttpServerFixture
{
};

// Sends `total` bytes in blocks the way the file download does: a zero-time
// timer writes a block whenever the socket's write backlog is below a bound.
Handler pacedDownload(qint64 total, int blockSize, qint64 backlogLimit)
{
    return [=](CHttpServerRequest*, CHttpServerResponse* response) {
        response->addHeader("Content-Type", "application/octet-stream");
        auto* timer = new QTimer(response);
        timer->setInterval(0);
        auto sent = std::make_shared<qint64>(0);
        const QByteArray block(blockSize, 'z');
        QObject::connect(timer, &QTimer::timeout, response, [=] {
            CHttpServerConnection* connection = response->connection();
            if (!connection) {
                timer->stop();
                return;
            }
            if (connection->socket()->bytesToWrite() >= backlogLimit)
                return;
            if (*sent >= total) {
                timer->stop();
                response->end();
                return;
            }
            response->write(block);
            *sent += block.size();
            if (*sent % (1024 * 1024) == 0)
                dropSanitizerQuarantine();
        });
        timer->start();
    };
}

} // namespace

TEST_F(HttpStreaming, streamsTwentyMebibytesWithBoundedMemory)
{
    const qint64 total = 20 * 1024 * 1024;
    m_Handler = pacedDownload(total, 64 * 1024, 256 * 1024);

    dropSanitizerQuarantine();
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = currentResidentKiB();
    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "60", "-o", "/dev/null",
                                                                   "-w", "%{size_download}", url("/big")});
    const qint64 peak = peakResidentKiB();
    ASSERT_EQ(curl.m_ExitCode, 0) << curl.m_Errors.toStdString();
    EXPECT_EQ(curl.m_Output.toLongLong(), total);
    EXPECT_LT(peak - before, total / 1024 / 4) << "peak resident memory grew by " << (peak - before) << " KiB";
}
