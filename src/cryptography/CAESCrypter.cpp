#include "cryptography/CAESCrypter.h"

#include "cryptography/CKeyAES.h"

#include <QIODevice>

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
    return aes_decrypt(std::move(isRunnable), key.getData(), key.getSize());
}

int CAESCrypter::aes_read_block(unsigned char* buf, int n, int* err)
{
    const int count = m_in ? read(*m_in, reinterpret_cast<char*>(buf), n) : 0;
    if (count < 0) {
        m_deviceError = QStringLiteral("Read error: %1").arg(m_in->errorString());
        *err = DeviceError;
        return -1;
    }
    return count;
}

int CAESCrypter::aes_write_block(unsigned char* buf, int n, int* err)
{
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
