// The container streamed between devices, the digesting crypter and the blob
// check.
#include "cryptography/CAESCrypter.h"
#include "cryptography/CAESMd5Crypter.h"
#include "cryptography/CAESVerify.h"
#include "cryptography/CBlobHeader.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "support/CLogCapture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const auto kAlways = [] { return true; };

CKeyAES spaceKey()
{
    return CKeyAES::fromByteArray(QByteArray(32, 'S'));
}

QByteArray pattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 41 + (i >> 9));
    return bytes;
}

QByteArray md5(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Md5);
}

// A device that takes nothing, as a full disk would.
class FullDevice : public QIODevice
{
public:
    FullDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override
    {
        setErrorString("No space left on device");
        return -1;
    }
};

// A device that cannot be read after its first bytes.
class BrokenSource : public QIODevice
{
public:
    explicit BrokenSource(const QByteArray& first = QByteArray(16, 'b')) : m_first(first)
    {
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (m_served >= m_first.size()) {
            setErrorString("Input/output error");
            return -1;
        }
        const qint64 count = qMin<qint64>(max, m_first.size() - m_served);
        memcpy(data, m_first.constData() + m_served, static_cast<size_t>(count));
        m_served += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_first;
    qint64 m_served = 0;
};

QByteArray word(quint32 value)
{
    QByteArray bytes(4, '\0');
    CBlobHeader::writeWord(value, bytes.data());
    return bytes;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(CAESCrypter, streamsBetweenDevicesInBothVersions)
{
    for (int version : {1, 2}) {
        for (int n : {0, 5, 100, 16396, 3 * 1024 * 1024 + 3}) {
            QByteArray plain = pattern(n);
            QBuffer in(&plain);
            in.open(QIODevice::ReadOnly);
            QByteArray sealed;
            QBuffer out(&sealed);
            out.open(QIODevice::WriteOnly);
            CAESCrypter encrypter(version);
            ASSERT_TRUE(encrypter.encrypt(kAlways, CSAES::CT_HashedSuperPin, spaceKey(), in, out));
            EXPECT_EQ(sealed.size(), n + 22);
            EXPECT_EQ(sealed.at(1), version == 2 ? 1 : 0);

            QBuffer sealedIn(&sealed);
            sealedIn.open(QIODevice::ReadOnly);
            QByteArray back;
            QBuffer backOut(&back);
            backOut.open(QIODevice::WriteOnly);
            CAESCrypter decrypter(1);
            ASSERT_TRUE(decrypter.decrypt(kAlways, spaceKey(), sealedIn, backOut));
            EXPECT_EQ(back, plain);

            QByteArray viaWrapper;
            ASSERT_TRUE(CSAESWrapper::decryptWithKey(kAlways, sealed, spaceKey(), &viaWrapper));
            EXPECT_EQ(viaWrapper, plain);
        }
    }
}

TEST(CAESCrypter, deviceFailuresReportTheDeviceText)
{
    QByteArray plain = pattern(100);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    FullDevice full;
    CAESCrypter writer(2);
    EXPECT_FALSE(writer.encrypt(kAlways, CSAES::CT_Default, spaceKey(), in, full));
    EXPECT_EQ(writer.getErrorString(), "Write error: No space left on device");

    BrokenSource broken;
    QByteArray sink;
    QBuffer out(&sink);
    out.open(QIODevice::WriteOnly);
    CAESCrypter reader(2);
    EXPECT_FALSE(reader.encrypt(kAlways, CSAES::CT_Default, spaceKey(), broken, out));
    EXPECT_EQ(reader.getErrorString(), "Read error: Input/output error");

    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kAlways, 2, CSAES::CT_Default, plain, spaceKey(), &sealed));
    QBuffer sealedIn(&sealed);
    sealedIn.open(QIODevice::ReadOnly);
    QByteArray back;
    QBuffer backOut(&back);
    backOut.open(QIODevice::WriteOnly);
    CAESCrypter wrongKey(2);
    EXPECT_FALSE(wrongKey.decrypt(kAlways, CKeyAES::fromByteArray(QByteArray(32, 'W')), sealedIn, backOut));
    EXPECT_EQ(wrongKey.getErrorString(), "AES decode error- curruption detected");
}

// Decryption reads and writes its devices on helper threads: their failures
// and a stop still end it with the device's text, a megabyte or more in.
TEST(CAESCrypter, decryptionEndsOnDeviceFailuresAndStopsWellInto)
{
    const int n = 3 * 1024 * 1024 + 5;
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kAlways, 1, CSAES::CT_Default, pattern(n), spaceKey(), &sealed));

    // Fails at the first read after its two megabytes.
    BrokenSource cut(sealed.left(2 * 1024 * 1024));
    QByteArray back;
    QBuffer backOut(&back);
    backOut.open(QIODevice::WriteOnly);
    CAESCrypter reader(1);
    EXPECT_FALSE(reader.decrypt(kAlways, spaceKey(), cut, backOut));
    EXPECT_EQ(reader.getErrorString(), "Read error: Input/output error");

    QBuffer sealedIn(&sealed);
    sealedIn.open(QIODevice::ReadOnly);
    FullDevice full;
    CAESCrypter writer(1);
    EXPECT_FALSE(writer.decrypt(kAlways, spaceKey(), sealedIn, full));
    EXPECT_EQ(writer.getErrorString(), "Write error: No space left on device");

    int asked = 0;
    QBuffer again(&sealed);
    again.open(QIODevice::ReadOnly);
    back.clear();
    QBuffer stoppedOut(&back);
    stoppedOut.open(QIODevice::WriteOnly);
    CAESCrypter stopped(1);
    EXPECT_FALSE(stopped.decrypt([&asked] { return ++asked < 100; }, spaceKey(), again, stoppedOut));
    EXPECT_EQ(stopped.getErrorString(), "AES decode error- task no longer runnable");
    EXPECT_LT(back.size(), n);
}

TEST(CAESMd5Crypter, digestsWhatItWritesWithOrWithoutAPrefix)
{
    QByteArray plain = pattern(100);
    {
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        QByteArray sealed;
        QBuffer out(&sealed);
        out.open(QIODevice::WriteOnly);
        QByteArray digest;
        ASSERT_TRUE(CAESMd5Crypter(1).copyAndEncrypt(kAlways, spaceKey(), in, out, digest));
        EXPECT_EQ(sealed.size(), 122);
        EXPECT_EQ(digest, md5(sealed));

        QBuffer sealedIn(&sealed);
        sealedIn.open(QIODevice::ReadOnly);
        QByteArray back;
        QBuffer backOut(&back);
        backOut.open(QIODevice::WriteOnly);
        QByteArray plainDigest;
        ASSERT_TRUE(CAESMd5Crypter(1).copyAndDecrypt(kAlways, spaceKey(), sealedIn, backOut, plainDigest));
        EXPECT_EQ(back, plain);
        EXPECT_EQ(plainDigest, md5(plain));
    }
    {
        QBuffer in(&plain);
        in.open(QIODevice::ReadOnly);
        QByteArray sealed;
        QBuffer out(&sealed);
        out.open(QIODevice::WriteOnly);
        const QByteArray header = word(CBlobHeader::encodeVersion(1));
        QByteArray digest;
        ASSERT_TRUE(CAESMd5Crypter(1).copyAndEncryptWithPrefix(kAlways, spaceKey(), in, out, digest,
                                                               header.constData(), header.size()));
        EXPECT_EQ(sealed.size(), 122);
        EXPECT_EQ(digest, md5(header + sealed));
    }
}

TEST(CAESMd5Crypter, failureLeavesTheDigestAlone)
{
    QByteArray plain = pattern(100);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    FullDevice full;
    QByteArray digest("untouched");
    CAESMd5Crypter crypter(2);
    EXPECT_FALSE(crypter.copyAndEncrypt(kAlways, spaceKey(), in, full, digest));
    EXPECT_EQ(digest, "untouched");
    EXPECT_EQ(crypter.getErrorString(), "Write error: No space left on device");

    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kAlways, 1, CSAES::CT_Default, plain, spaceKey(), &sealed));
    QBuffer sealedIn(&sealed);
    sealedIn.open(QIODevice::ReadOnly);
    QByteArray back;
    QBuffer backOut(&back);
    backOut.open(QIODevice::WriteOnly);
    EXPECT_FALSE(CAESMd5Crypter(1).copyAndDecrypt([] { return false; }, spaceKey(), sealedIn, backOut, digest));
    EXPECT_EQ(digest, "untouched");
}

TEST(CBlobHeader, versionsRoundTripAndStayApart)
{
    for (quint32 version : {0u, 1u, 2u, 17u, 4095u}) {
        const quint32 w = CBlobHeader::encodeVersion(version);
        EXPECT_EQ(CBlobHeader::decodeVersion(w), version);
        EXPECT_EQ(CBlobHeader::readWord(word(w).constData()), w);
        EXPECT_NE(CBlobHeader::checkWord(w), w);
    }
    EXPECT_EQ(word(0x11223344), QByteArray::fromHex("44332211"));
}

TEST(CAESVerify, checksHeaderAndContainerOfBlobFiles)
{
    QTemporaryDir dir;
    QByteArray container;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kAlways, 1, CSAES::CT_Default, pattern(5000), spaceKey(), &container));
    const quint32 v0 = CBlobHeader::encodeVersion(0);
    const quint32 v1 = CBlobHeader::encodeVersion(1);
    const quint32 v2 = CBlobHeader::encodeVersion(2);
    const quint32 v4096 = CBlobHeader::encodeVersion(4096);

    struct Case
    {
        const char* name;
        QByteArray content;
        bool ok;
        const char* logged;
    } cases[] = {
        {"version 0", word(v0) + container, true, nullptr},
        {"version 1", word(v1) + container, true, nullptr},
        {"version 2 with check", word(v2) + word(CBlobHeader::checkWord(v2)) + container, true, nullptr},
        {"three bytes", word(v1).left(3), false, "VERIFY FAILED TO READ VERSION"},
        {"version 4096", word(v4096) + container, false, "VERIFY BAD VERSION"},
        {"no check word", word(v2) + QByteArray("ab"), false, "VERIFY FAILED TO READ CHECK"},
        {"wrong check word", word(v2) + word(v2) + container, false, "BAD CHECK BYTES"},
        {"version 1 read as check", word(v1) + word(CBlobHeader::checkWord(v1)) + container, false,
         "VERIFY ENCRYPTION FAILED"},
        {"damaged container", word(v1) + container.left(container.size() - 1), false, "VERIFY ENCRYPTION FAILED"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString path = writeFile(dir, QString("blob-%1").arg(index++), c.content);
        CLogCapture log;
        EXPECT_EQ(CAESVerify().verifyBlob(kAlways, spaceKey(), path), c.ok) << c.name;
        if (c.logged) {
            EXPECT_EQ(log.containing(c.logged).size(), 1) << c.name;
        } else {
            EXPECT_TRUE(log.records().isEmpty()) << c.name;
        }
    }

    CLogCapture log;
    const QString good = writeFile(dir, "good", word(v1) + container);
    EXPECT_FALSE(CAESVerify().verifyBlob(kAlways, CKeyAES::fromByteArray(QByteArray(32, 'x')), good));
    EXPECT_EQ(log.containing("VERIFY ENCRYPTION FAILED").size(), 1);
    EXPECT_FALSE(CAESVerify().verifyBlob(kAlways, spaceKey(), dir.filePath("missing")));
    EXPECT_EQ(log.containing("VERIFY CANNOT OPEN").size(), 1);
}
