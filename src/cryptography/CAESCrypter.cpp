#include "cryptography/CAESCrypter.h"

#include "cryptography/CKeyAES.h"

#include <QIODevice>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Bytes a helper thread reads or writes in one call, and pieces each side
// may have waiting: enough that the files never hold up the cipher, little
// enough to stay small beside the file itself.
constexpr int kPiece = 1 << 20;
constexpr size_t kPiecesWaiting = 4;
} // namespace

// Read-ahead and write-behind for one decryption: a reader thread fills
// pieces from the input device, a writer thread empties pieces onto the
// output device, and the decrypting thread only copies between them and its
// cipher. Each device is used by exactly one thread while the pipeline runs;
// the threads are joined before the pipeline goes.
class CAESCrypter::Pipeline
{
public:
    explicit Pipeline(CAESCrypter& owner) : m_owner(owner)
    {
        m_reader = std::thread([this] { readAll(); });
        m_writer = std::thread([this] { writeAll(); });
    }

    ~Pipeline() { stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Up to n bytes of the input, fewer only at its end; -1 after a read
    // error, with the device's text in *error.
    int take(unsigned char* buf, int n, QString* error)
    {
        int done = 0;
        while (done < n) {
            if (m_readAt == m_reading.size()) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_read.empty() || m_readEnded; });
                if (m_read.empty()) {
                    // A failed read is an error, not the end of the data.
                    if (m_readFailed) {
                        *error = m_readError;
                        return -1;
                    }
                    return done;
                }
                m_reading = std::move(m_read.front());
                m_read.pop_front();
                m_readAt = 0;
                m_changed.notify_all();
            }
            const int count = static_cast<int>(std::min<size_t>(size_t(n - done), m_reading.size() - m_readAt));
            std::memcpy(buf + done, m_reading.data() + m_readAt, size_t(count));
            m_readAt += size_t(count);
            done += count;
        }
        return done;
    }

    // Queues n bytes for the output; false once a write has failed.
    bool give(const unsigned char* buf, int n)
    {
        if (m_writing.capacity() < size_t(kPiece))
            m_writing.reserve(kPiece);
        m_writing.insert(m_writing.end(), buf, buf + n);
        if (m_writing.size() >= size_t(kPiece))
            return pass();
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_writeFailed;
    }

    // Writes what is queued and waits for the writer: true when every byte
    // reached the output device.
    bool finish(QString* error)
    {
        const bool passed = m_writing.empty() || pass();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writeEnded = true;
        }
        m_changed.notify_all();
        if (m_writer.joinable())
            m_writer.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!passed || m_writeFailed) {
            *error = m_writeError;
            return false;
        }
        return true;
    }

    QString writeError()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writeError;
    }

private:
    // Hands the piece being filled to the writer, waiting for room.
    bool pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_written.size() < kPiecesWaiting || m_writeFailed; });
        if (m_writeFailed)
            return false;
        m_written.push_back(std::move(m_writing));
        m_writing = std::vector<unsigned char>();
        m_changed.notify_all();
        return true;
    }

    void readAll()
    {
        for (;;) {
            std::vector<unsigned char> piece(kPiece);
            const int got = m_owner.read(*m_owner.m_in, reinterpret_cast<char*>(piece.data()), kPiece);
            std::unique_lock<std::mutex> lock(m_mutex);
            if (got < 0) {
                m_readFailed = true;
                m_readError = m_owner.m_in->errorString();
                m_readEnded = true;
                m_changed.notify_all();
                return;
            }
            piece.resize(size_t(got));
            m_changed.wait(lock, [this] { return m_read.size() < kPiecesWaiting || m_stopping; });
            if (m_stopping)
                return;
            if (got > 0)
                m_read.push_back(std::move(piece));
            if (got < kPiece)
                m_readEnded = true;
            m_changed.notify_all();
            if (m_readEnded)
                return;
        }
    }

    void writeAll()
    {
        for (;;) {
            std::vector<unsigned char> piece;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_written.empty() || m_writeEnded || m_stopping; });
                // A stopped decryption's output is discarded by its caller.
                if (m_stopping || m_written.empty())
                    return;
                piece = std::move(m_written.front());
                m_written.pop_front();
                m_changed.notify_all();
            }
            const bool ok = m_owner.write(*m_owner.m_out, reinterpret_cast<char*>(piece.data()),
                                          static_cast<int>(piece.size()));
            if (!ok) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_writeFailed = true;
                m_writeError = m_owner.m_out->errorString();
                m_written.clear();
                m_changed.notify_all();
                return;
            }
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
    }

    CAESCrypter& m_owner;
    std::thread m_reader;
    std::thread m_writer;

    // Only the decrypting thread touches these two pieces.
    std::vector<unsigned char> m_reading;
    size_t m_readAt = 0;
    std::vector<unsigned char> m_writing;

    // Everything below is guarded by m_mutex; m_changed is signalled at every
    // change of it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_read;
    std::deque<std::vector<unsigned char>> m_written;
    bool m_readEnded = false;
    bool m_readFailed = false;
    QString m_readError;
    bool m_writeEnded = false;
    bool m_writeFailed = false;
    QString m_writeError;
    bool m_stopping = false;
};

CAESCrypter::CAESCrypter(int version) : m_version(version) {}

void CAESCrypter::setDevices(QIODevice* in, QIODevice* out)
{
    m_in = in;
    m_out = out;
}

bool CAESCrypter::encrypt(std::function<bool()> isRunnable, CSAES::CryptType type, const CKeyAES& key, QIODevice& in,
                          QIODevice& out)
{
    setDevices(&in, &out);
    return aes_encrypt(std::move(isRunnable), m_version, type, key.getData(), key.getSize());
}

bool CAESCrypter::decrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in, QIODevice& out)
{
    setDevices(&in, &out);
    Pipeline pipeline(*this);
    m_pipeline = &pipeline;
    bool ok = aes_decrypt(std::move(isRunnable), key.getData(), key.getSize());
    QString error;
    if (ok && !pipeline.finish(&error)) {
        m_deviceError = QStringLiteral("Write error: %1").arg(error);
        aes_set_error(DeviceError, "Write error", false);
        ok = false;
    }
    m_pipeline = nullptr;
    return ok;
}

int CAESCrypter::aes_read_block(unsigned char* buf, int n, int* err)
{
    QString error;
    const int count = m_pipeline ? m_pipeline->take(buf, n, &error)
                      : m_in     ? read(*m_in, reinterpret_cast<char*>(buf), n)
                                 : 0;
    if (count < 0) {
        m_deviceError = QStringLiteral("Read error: %1").arg(m_pipeline ? error : m_in->errorString());
        *err = DeviceError;
        return -1;
    }
    return count;
}

int CAESCrypter::aes_write_block(unsigned char* buf, int n, int* err)
{
    if (m_pipeline) {
        if (m_pipeline->give(buf, n))
            return n;
        m_deviceError = QStringLiteral("Write error: %1").arg(m_pipeline->writeError());
        *err = DeviceError;
        return -1;
    }
    if (!m_out || !write(*m_out, reinterpret_cast<char*>(buf), n)) {
        m_deviceError = QStringLiteral("Write error: %1").arg(m_out ? m_out->errorString() : QString());
        *err = DeviceError;
        return -1;
    }
    return n;
}

int CAESCrypter::read(QIODevice& device, char* buf, int n)
{
    return static_cast<int>(device.read(buf, n));
}

bool CAESCrypter::write(QIODevice& device, char* buf, int n)
{
    return device.write(buf, n) == n;
}

QString CAESCrypter::getErrorString() const
{
    int code = 0;
    const char* message = nullptr;
    aes_get_error(&code, &message);
    if (code == DeviceError)
        return m_deviceError;
    return QString::fromLatin1(message);
}
