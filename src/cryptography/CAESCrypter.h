// The AES container streamed between two Qt devices, so whole files are
// encrypted and decrypted without being held in memory.
#pragma once

#include "cryptography/CSAES.h"

#include <QString>

class CKeyAES;
class QIODevice;

// The input device must deliver full requests until its end: a short read
// counts as the end of the data. A failed operation leaves what was written
// so far on the output device; the caller discards it.
class CAESCrypter : public CSAES
{
public:
    // The device error code reported through the container code.
    static constexpr int DeviceError = 1;

    explicit CAESCrypter(int version);

    bool encrypt(std::function<bool()> isRunnable, CSAES::CryptType type, const CKeyAES& key, QIODevice& in,
                 QIODevice& out);
    // The devices are read and written on two helper threads while the
    // container is decrypted, each used by one thread at a time: the version-1
    // chain leaves the decrypting thread no time to wait for files. The read
    // and write hooks below run on those threads.
    bool decrypt(std::function<bool()> isRunnable, const CKeyAES& key, QIODevice& in, QIODevice& out);

    int aes_read_block(unsigned char* buf, int n, int* err) override;
    int aes_write_block(unsigned char* buf, int n, int* err) override;

    // The device's error for a device failure, the container's otherwise.
    QString getErrorString() const;

protected:
    virtual int read(QIODevice& device, char* buf, int n);
    // True when the device took all n bytes.
    virtual bool write(QIODevice& device, char* buf, int n);

    void setDevices(QIODevice* in, QIODevice* out);

    int m_version;

private:
    class Pipeline;

    QIODevice* m_in = nullptr;
    QIODevice* m_out = nullptr;
    QString m_deviceError;
    Pipeline* m_pipeline = nullptr; // while decrypt runs
};
