// The AES container: sizes, round trips, exact wire bytes and every error.
#include "cryptography/CAESNIDecryptor.h"
#include "cryptography/CSAES.h"
#include "cryptography/CSAESBuffer.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const auto kSAESAlways = [] { return true; };

QByteArray saesPattern(int n, int salt = 0)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 131 + salt * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

const unsigned char* saesBytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

struct Result
{
    bool ok = false;
    QByteArray bytes;
    int code = 0;
    QString message;
};

Result encrypt(int version, const QByteArray& key, const QByteArray& plain, CSAES::CryptType type = CSAES::CT_Default,
               std::function<bool()> isRunnable = kSAESAlways)
{
    CSAESBuffer aes;
    Result r;
    r.bytes.resize(plain.size() + CSAES::Overhead);
    r.ok = aes.aes_encrypt_data(isRunnable, version, type, saesBytes(key), key.size(), saesBytes(plain), plain.size(),
                                reinterpret_cast<unsigned char*>(r.bytes.data()), r.bytes.size());
    r.bytes.resize(aes.outputSize());
    const char* text = nullptr;
    aes.aes_get_error(&r.code, &text);
    r.message = QString::fromLatin1(text);
    return r;
}

Result decrypt(const QByteArray& key, const QByteArray& container, std::function<bool()> isRunnable = kSAESAlways)
{
    CSAESBuffer aes;
    Result r;
    r.bytes.resize(qMax(container.size() - CSAES::Overhead, 0));
    r.ok = aes.aes_decrypt_data(isRunnable, saesBytes(key), key.size(), saesBytes(container), container.size(),
                                reinterpret_cast<unsigned char*>(r.bytes.data()), r.bytes.size());
    r.bytes.resize(aes.outputSize());
    const char* text = nullptr;
    aes.aes_get_error(&r.code, &text);
    r.message = QString::fromLatin1(text);
    return r;
}

const EVP_CIPHER* ecbFor(int keyLen)
{
    return keyLen == 16 ? EVP_aes_128_ecb() : keyLen == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// Raw AES on whole blocks, independent of the code under test.
QByteArray rawEcb(const QByteArray& key, const QByteArray& in, bool encrypting)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, ecbFor(key.size()), nullptr, saesBytes(key), nullptr, encrypting ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(in.size(), '\0');
    int len = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, saesBytes(in), in.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

QByteArray crcTrailer(const QByteArray& plain)
{
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), saesBytes(plain), static_cast<uInt>(plain.size()));
    QByteArray le(4, '\0');
    for (int i = 0; i < 4; ++i)
        le[i] = static_cast<char>(crc >> (8 * i));
    return le;
}

// Version 2 long form read with OpenSSL's own CBC ciphertext stealing (CS2).
QByteArray referenceDecryptV2Long(const QByteArray& key, const QByteArray& container)
{
    const QByteArray r = rawEcb(key, container.mid(2, 16), false);
    const QByteArray body = container.mid(18);
    const char* name = key.size() == 16 ? "AES-128-CBC-CTS" : key.size() == 24 ? "AES-192-CBC-CTS" : "AES-256-CBC-CTS";
    EVP_CIPHER* cts = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    char mode[] = "CS2";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, mode, 0),
                           OSSL_PARAM_construct_end()};
    EVP_CipherInit_ex2(ctx, cts, saesBytes(key), saesBytes(r), 0, params);
    QByteArray out(body.size(), '\0');
    int len = 0;
    const bool ok = EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, saesBytes(body), body.size());
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cts);
    return ok ? out.left(len) : QByteArray();
}

QByteArray keyOf(int size)
{
    return saesPattern(size, size);
}

// The ways the version-1 chain can be decrypted on this machine: through the
// processor's AES instructions when it has them, and always through the
// library alone, as on a processor without them.
std::vector<bool> decryptionPaths()
{
    std::vector<bool> paths{false};
    if (CAESNIDecryptor::available())
        paths.push_back(true);
    return paths;
}

// Allows or forbids the instructions for one scope.
class InstructionsAllowed
{
public:
    explicit InstructionsAllowed(bool allowed) { CAESNIDecryptor::setAllowed(allowed); }
    ~InstructionsAllowed() { CAESNIDecryptor::setAllowed(true); }
    InstructionsAllowed(const InstructionsAllowed&) = delete;
    InstructionsAllowed& operator=(const InstructionsAllowed&) = delete;
};

// The version-1 chain over whole blocks, one library call per block.
QByteArray referenceUnchain(const QByteArray& key, const QByteArray& cipherText, QByteArray& x)
{
    QByteArray plain;
    for (int i = 0; i < cipherText.size(); i += 16) {
        QByteArray block = cipherText.mid(i, 16);
        for (int j = 0; j < 16; ++j)
            block[j] = static_cast<char>(block[j] ^ x[j]);
        const QByteArray p = rawEcb(key, block, false);
        for (int j = 0; j < 16; ++j)
            x[j] = static_cast<char>(x[j] ^ p[j]);
        plain += p;
    }
    return plain;
}

QByteArray xorBytes(const QByteArray& a, const QByteArray& b)
{
    QByteArray out(a.size(), '\0');
    for (int i = 0; i < a.size(); ++i)
        out[i] = static_cast<char>(a[i] ^ b[i]);
    return out;
}

// The container built by hand from its layout for a given first block R:
// what the writer has to produce byte for byte once R is known.
QByteArray layoutOf(int version, const QByteArray& key, const QByteArray& r, const QByteArray& plain, char type)
{
    const QByteArray s = plain + (version == 1 ? r.left(4) : crcTrailer(plain));
    QByteArray out;
    out += static_cast<char>(version);
    out += version == 1 ? '\0' : type;
    const int m = s.size();
    if (m < 16) {
        // Short form: E(R[m..16) || D) inside a block under R[0..m).
        const QByteArray d = version == 2 ? xorBytes(s, r) : s;
        const QByteArray e1 = rawEcb(key, r.mid(m) + d, true);
        out += rawEcb(key, r.left(m) + e1.left(16 - m), true);
        out += version == 1 ? xorBytes(e1.mid(16 - m), r) : e1.mid(16 - m);
        return out;
    }
    out += rawEcb(key, r, true);
    const int tail = m % 16;
    const int whole = tail ? m / 16 - 1 : m / 16;
    QByteArray x = r; // version 1: the mask; version 2: the previous ciphertext
    for (int i = 0; i < whole; ++i) {
        const QByteArray p = s.mid(16 * i, 16);
        if (version == 2) {
            x = rawEcb(key, xorBytes(p, x), true);
            out += x;
        } else {
            out += xorBytes(rawEcb(key, p, true), x);
            x = xorBytes(x, p);
        }
    }
    if (tail) {
        // Ciphertext stealing over the last whole block and the short one.
        const QByteArray pk = s.mid(16 * whole, 16);
        const QByteArray last = s.mid(16 * whole + 16);
        QByteArray ck;
        QByteArray block;
        if (version == 2) {
            ck = rawEcb(key, xorBytes(pk, x), true);
            block = xorBytes(last + QByteArray(16 - tail, '\0'), ck);
        } else {
            const QByteArray epk = rawEcb(key, pk, true);
            ck = xorBytes(epk, x);
            x = xorBytes(x, pk);
            block = xorBytes(last, x) + epk.mid(tail);
        }
        out += rawEcb(key, block, true) + ck.left(tail);
    }
    return out;
}

// The first block R a container was written with.
QByteArray firstBlockOf(int version, const QByteArray& key, const QByteArray& container)
{
    const QByteArray y = rawEcb(key, container.mid(2, 16), false);
    const int m = container.size() - 18;
    if (m >= 16)
        return y;
    // Short form: Y = R[0..m) || E1[0..16-m), and D(E1) = R[m..16) || D.
    const QByteArray tail = container.mid(18);
    const QByteArray e1 = y.mid(m) + (version == 1 ? xorBytes(tail, y) : tail);
    return y.left(m) + rawEcb(key, e1, false).left(16 - m);
}

} // namespace

TEST(CSAES, everyLengthRoundTripsAtPlaintextPlus22InBothVersionsAndAllKeySizes)
{
    std::vector<int> lengths;
    for (int n = 0; n <= 100; ++n)
        lengths.push_back(n);
    // Around the boundaries of the internal chunks, where the trailer and the
    // stolen block can straddle two reads.
    for (int n = 16370; n <= 16420; ++n)
        lengths.push_back(n);
    for (int n = 32770; n <= 32800; ++n)
        lengths.push_back(n);
    lengths.push_back(1 << 20);

    for (int version : {1, 2}) {
        for (int keyLen : {16, 24, 32}) {
            const QByteArray key = keyOf(keyLen);
            for (int n : lengths) {
                const QByteArray plain = saesPattern(n, n);
                const Result enc = encrypt(version, key, plain);
                ASSERT_TRUE(enc.ok) << version << " " << keyLen << " " << n << " " << enc.message.toStdString();
                ASSERT_EQ(enc.bytes.size(), n + 22);
                EXPECT_EQ(enc.bytes[0], static_cast<char>(version));
                const Result dec = decrypt(key, enc.bytes);
                ASSERT_TRUE(dec.ok) << version << " " << keyLen << " " << n << " " << dec.message.toStdString();
                ASSERT_EQ(dec.bytes, plain) << version << " " << keyLen << " " << n;
            }
        }
    }
}

TEST(CSAES, storedContainersStillOpen)
{
    // Written by the container code as it stood before the version-1 chain
    // was rewritten for speed: key keyOf(key size), plaintext saesPattern(n, n).
    const struct
    {
        int version;
        int keyLen;
        int n;
        const char* hex;
    } stored[] = {
        {1, 32, 0, "01006942F96877725FCF7767A01E549352267974ED4E"},
        {1, 32, 5, "010046DF94FEA7BAA6B99E6DA793D269609A9B48DFDE39830F7815"},
        {1, 32, 11, "0100893C61E138F2A6A75443ABD4054F6BA248EF15809DDA6CF751868A48FF4A88"},
        {1, 32, 12, "010064D6175DE5549FC5F3FBF4759D373240E4A383BE9C81EE88BCCB4990231E7848"},
        {1, 32, 13, "01005721A51DCD2E8C2EDD2AAC4A5967DAE3A8A20B115772CD46407CBBA43E25A31B49"},
        {1, 32, 45, "010078E9E61F1D66A2F6C226A4F4864C3D50515AAF84FBA489F0C71F50252F8654E665B2FE2F150B856C21D5C246FE7B3EDE742D87EFAB9DE23DF90932ECAAEE0024C9"},
        {1, 32, 100, "0100645A1722430CB2F2938AD5663D6E4077AA4CF69B737ADAADC81B99363F3B93DA91913E4FE880F5D70754E503D02A58C002F3575EE75F0924A0FBC5D667BA3075ACD0D2356B7955DB11565F54193935063554A5CAB2B92E2CEEBB3EFEA0F9B900B377F891CAC6DD102F7DB9ED175C5A19F79F30CF9BB1F146"},
        {1, 16, 0, "0100D2C9D20217EEE483129082AD7EB98004E4612E24"},
        {1, 16, 5, "0100B5E17B4F057B4179A98ED69C8D0F0E2A8125F55537478661CC"},
        {1, 16, 11, "01001D728C8B906B38EE536F857E42F504A128DCAFC400ABDAF4A4FE38527E7E33"},
        {1, 16, 12, "010068B7FA33A8A8A84A059DCA55ACBD846BB3F112294B3F28195C4583603A17BE5C"},
        {1, 16, 13, "01006AC0A5DD169119404AE370F330BF76DDA9586910DC72C2EFCDAEF5BFDEAF86A2A1"},
        {1, 16, 45, "0100FC6038AB9CFC22177EEC9577042F5485F9CEF542FDA3C1D1A4C668FB6514BA5EEEA4E41BC6097311CD6113599E8EC4BE1B14982B7224C4555E661BBCEE33E29FB3"},
        {1, 16, 100, "01008AF067A8037E8C1327548E599669948FB762F28E04B7997903EA635377A9260469A865567F3977707E4E7A78A43B19D80FFDF5894977E9658743EC0E83D6CF3F6A92DFC0F0E565E24A8D62FF472E6E8A8215660C6D362A906966D9DD86036DE541BAE08C0A25B09C1943AA1731DEDF0240C68CABE556D306"},
        {2, 32, 0, "0202CA09A76357BF11F3DE0E7E4669618E5A30F71DFF"},
        {2, 32, 5, "020249321099E596C9719846B4523C73BE41A6E96F9D4C836795F2"},
        {2, 32, 11, "0202068BABD19E068A5E7092E209A378DEDE77D5E71AC2017E1DB11136A4663564"},
        {2, 32, 12, "020252B3863584EA251E4FE8799225FC3D6A0F4BDC1B71EAA3E9ED5959E70DF312A3"},
        {2, 32, 13, "020254293735CC58BA484379C175FBCE077D82580AC62E2608B032D6668F909E15B2FF"},
        {2, 32, 45, "0202249830702B03EBA3D069A8580F2F9786EC368534EAA9358BC0095393B4C84944E59B8D0FEC61F11B2333B0334A49BF24E859C4FD80378C6B49C1215DBC4A1C9921"},
        {2, 32, 100, "02023C21195D76CA7F2CBF1B7EB39BCCF265F75E64EB1C6BE48B0F0A05547B537A338C25BDA4E225E365EFA4CB10A98B34AA91B7F902898E9573DC82B6A70EBAF673FB7FCCE0FCF63DC00B4C0F55ACDFA4BF84BE119E25C93B754E613BEB4A25834114D76EBFEB5FA29BAAFE4A74A73CAD8F68ABBA07B670E313"},
        {2, 16, 0, "0202917FBED2E93ED4F8D612A807FEC59055AAD799D9"},
        {2, 16, 5, "0202500F472456FF203043D8B268CFFAF613098E08B292B1C27C91"},
        {2, 16, 11, "0202BE0835FDF42D933215A38400344F37DF4682176F96C3E29908C2E1C38797CC"},
        {2, 16, 12, "02024B621C28A34439E8CD5A855F890B07031E725C1DF1D24655AA7D23C7A17D59B8"},
        {2, 16, 13, "0202745CF2394B0FCF5347376CF877542124E8633B4E86EAAEFE58FAC360023C8405A5"},
        {2, 16, 45, "0202816AEB7BB65E39ED11E2F1259B7BCFCEA943E709E52C2A8BF4BC79156F15B411B8CD98A2DAE3004ABA5B8E561BBCFF4D8B7681EE4B40545558EF70D08D1435D355"},
        {2, 16, 100, "02021F841768D1852FD807A4BE41DD2511A3B2CB436272F7944A10E18C04548D4AD7885885331D181F4660CEE1A7A7B61DB48B3B9C414E4CE84BAD5BCD93180A3CAE8E397611C1B6B5D0926FC537D05AE3A22EC207AB7D71349ABE920B49A3973AD9B7FC6998DF2F9AD763C5D4240706AABBA9D139CAA80D0B94"},
    };
    for (bool instructions : decryptionPaths()) {
        InstructionsAllowed allowed(instructions);
        for (const auto& c : stored) {
            const QByteArray container = QByteArray::fromHex(c.hex);
            const Result dec = decrypt(keyOf(c.keyLen), container);
            ASSERT_TRUE(dec.ok) << instructions << " " << c.version << " " << c.keyLen << " " << c.n << " "
                                << dec.message.toStdString();
            EXPECT_EQ(dec.bytes, saesPattern(c.n, c.n)) << instructions << " " << c.version << " " << c.keyLen << " " << c.n;
        }
    }
    for (const auto& c : stored) {
        const QByteArray container = QByteArray::fromHex(c.hex);
        EXPECT_EQ(firstBlockOf(c.version, keyOf(c.keyLen), container).size(), 16);
        EXPECT_EQ(layoutOf(c.version, keyOf(c.keyLen), firstBlockOf(c.version, keyOf(c.keyLen), container),
                           saesPattern(c.n, c.n), container.at(1)),
                  container)
            << c.version << " " << c.keyLen << " " << c.n;
    }
}

TEST(CSAES, writerAndReaderFollowTheLayoutByteForByte)
{
    // Around the block, the short form, the stolen block and the internal
    // chunks, where the chain is carried from one run of blocks to the next.
    const int lengths[] = {0, 1, 11, 12, 13, 27, 28, 29, 100, 16367, 16368, 16369, 16380, 16384, 16396, 40000, 70001};
    const QByteArray r = saesPattern(16, 77);
    for (int version : {1, 2}) {
        for (int keyLen : {16, 24, 32}) {
            const QByteArray key = keyOf(keyLen);
            for (int n : lengths) {
                const QByteArray plain = saesPattern(n, n + keyLen);
                const Result enc = encrypt(version, key, plain, CSAES::CT_SuperPin);
                ASSERT_TRUE(enc.ok) << version << " " << keyLen << " " << n;
                EXPECT_EQ(enc.bytes, layoutOf(version, key, firstBlockOf(version, key, enc.bytes), plain, 2))
                    << version << " " << keyLen << " " << n;

                for (bool instructions : decryptionPaths()) {
                    InstructionsAllowed allowed(instructions);
                    const Result dec = decrypt(key, layoutOf(version, key, r, plain, 2));
                    ASSERT_TRUE(dec.ok) << instructions << " " << version << " " << keyLen << " " << n << " "
                                        << dec.message.toStdString();
                    EXPECT_EQ(dec.bytes, plain) << instructions << " " << version << " " << keyLen << " " << n;
                }
            }
        }
    }
}

TEST(CSAES, shortAndLongFormSizesAroundOneBlock)
{
    const QByteArray key = keyOf(32);
    for (int version : {1, 2}) {
        EXPECT_EQ(encrypt(version, key, QByteArray()).bytes.size(), 22);
        EXPECT_EQ(encrypt(version, key, saesPattern(11)).bytes.size(), 33);
        EXPECT_EQ(encrypt(version, key, saesPattern(12)).bytes.size(), 34);
        EXPECT_EQ(encrypt(version, key, saesPattern(13)).bytes.size(), 35);
        const Result empty = decrypt(key, encrypt(version, key, QByteArray()).bytes);
        EXPECT_TRUE(empty.ok);
        EXPECT_TRUE(empty.bytes.isEmpty());
    }
}

TEST(CSAES, freshRandomBlockMakesEveryContainerDifferent)
{
    const QByteArray key = keyOf(32);
    for (int version : {1, 2}) {
        for (int n : {0, 5, 40}) {
            const QByteArray plain = saesPattern(n);
            EXPECT_NE(encrypt(version, key, plain).bytes, encrypt(version, key, plain).bytes) << n;
        }
    }
}

TEST(CSAES, versionTwoShortFormCarriesTheCrcOfTheCheckString)
{
    // "123456789" has the CRC-32 check value CBF43926.
    const QByteArray key = keyOf(16);
    const QByteArray plain("123456789");
    const Result enc = encrypt(2, key, plain, CSAES::CT_SuperPin);
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ(enc.bytes.at(1), 2);
    const int m = plain.size() + 4;
    // Undo the short form by hand: Y = D(E2) = R[0..m) || E1[0..16-m).
    const QByteArray y = rawEcb(key, enc.bytes.mid(2, 16), false);
    const QByteArray e1 = y.mid(m) + enc.bytes.mid(18);
    const QByteArray inner = rawEcb(key, e1, false).mid(16 - m);
    QByteArray s(m, '\0');
    for (int i = 0; i < m; ++i)
        s[i] = static_cast<char>(inner[i] ^ y[i]);
    EXPECT_EQ(s.left(9), plain);
    EXPECT_EQ(s.mid(9), QByteArray::fromHex("2639F4CB"));
}

TEST(CSAES, versionTwoLongFormIsCbcWithCiphertextStealing)
{
    for (int keyLen : {16, 24, 32}) {
        const QByteArray key = keyOf(keyLen);
        for (int n : {12, 13, 27, 28, 29, 100, 16396, 40000}) {
            const QByteArray plain = saesPattern(n, 3);
            const Result enc = encrypt(2, key, plain);
            ASSERT_TRUE(enc.ok);
            EXPECT_EQ(referenceDecryptV2Long(key, enc.bytes), plain + crcTrailer(plain)) << keyLen << " " << n;
        }
    }
}

TEST(CSAES, versionOneLongFormChainsThePlaintextIntoTheMask)
{
    // Without stealing (n + 4 a multiple of 16): P_i = D(C_i xor X_i), X_0 = R,
    // X_(i+1) = X_i xor P_i; the trailer repeats the first four bytes of R.
    const QByteArray key = keyOf(24);
    const QByteArray plain = saesPattern(60, 9);
    const Result enc = encrypt(1, key, plain);
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ(enc.bytes.at(1), 0);
    const QByteArray r = rawEcb(key, enc.bytes.mid(2, 16), false);
    QByteArray x = r;
    QByteArray s;
    for (int i = 18; i < enc.bytes.size(); i += 16) {
        QByteArray block = enc.bytes.mid(i, 16);
        for (int j = 0; j < 16; ++j)
            block[j] = static_cast<char>(block[j] ^ x[j]);
        const QByteArray p = rawEcb(key, block, false);
        for (int j = 0; j < 16; ++j)
            x[j] = static_cast<char>(x[j] ^ p[j]);
        s += p;
    }
    EXPECT_EQ(s, plain + r.left(4));
}

TEST(CSAES, cryptTypeIsWrittenOnlyInVersionTwoAndIgnoredWhenReading)
{
    const QByteArray key = keyOf(32);
    for (int n : {3, 50}) {
        const QByteArray plain = saesPattern(n);
        EXPECT_EQ(encrypt(1, key, plain, CSAES::CT_HashedSuperPin).bytes.at(1), 0);
        Result enc = encrypt(2, key, plain, CSAES::CT_HashedSuperPin);
        EXPECT_EQ(enc.bytes.at(1), 1);
        enc.bytes[1] = 0x7F;
        const Result dec = decrypt(key, enc.bytes);
        EXPECT_TRUE(dec.ok);
        EXPECT_EQ(dec.bytes, plain);
    }
}

TEST(CSAES, errorsOfTheContainer)
{
    const QByteArray key = keyOf(32);
    const QByteArray container = encrypt(2, key, saesPattern(40)).bytes;
    QByteArray versionThree = container;
    versionThree[0] = 3;

    struct Case
    {
        const char* name;
        QByteArray key;
        QByteArray input;
        int code;
        const char* message;
    } cases[] = {
        {"wrong key", keyOf(16) + keyOf(16), container, -14104, "AES decode error- curruption detected"},
        {"20-byte key", keyOf(20), container, -14105, "AES decode error- invalid key"},
        {"17 bytes", key, container.left(17), -14102, "AES decode error- minimum encrypted message length is 18 bytes"},
        {"empty", key, QByteArray(), -14102, nullptr},
        {"version 3", key, versionThree, -14101, "AES decode error- unknown encryption version"},
        {"last byte dropped", key, container.left(container.size() - 1), -14104, nullptr},
        {"header only", key, container.left(18), -14104, nullptr},
    };
    for (const Case& c : cases) {
        const Result dec = decrypt(c.key, c.input);
        EXPECT_FALSE(dec.ok) << c.name;
        EXPECT_EQ(dec.code, c.code) << c.name;
        if (c.message) {
            EXPECT_EQ(dec.message, QString::fromLatin1(c.message)) << c.name;
        }
    }

    const Result badKey = encrypt(2, keyOf(20), saesPattern(5));
    EXPECT_FALSE(badKey.ok);
    EXPECT_EQ(badKey.code, -14105);
    EXPECT_EQ(badKey.message, "AES encode error- invalid key");

    const Result badVersion = encrypt(3, key, saesPattern(5));
    EXPECT_FALSE(badVersion.ok);
    EXPECT_EQ(badVersion.code, -14101);
}

TEST(CSAES, everyFlippedByteAfterTheCryptTypeIsDetected)
{
    const QByteArray key = keyOf(16);
    for (int version : {1, 2}) {
        for (int n : {0, 7, 12, 30, 64}) {
            const QByteArray container = encrypt(version, key, saesPattern(n)).bytes;
            for (int i = 2; i < container.size(); ++i) {
                QByteArray damaged = container;
                damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
                const Result dec = decrypt(key, damaged);
                EXPECT_FALSE(dec.ok) << version << " " << n << " @" << i;
                EXPECT_EQ(dec.code, -14104) << version << " " << n << " @" << i;
            }
            QByteArray otherType = container;
            otherType[1] = static_cast<char>(otherType[1] ^ 0x55);
            EXPECT_TRUE(decrypt(key, otherType).ok);
        }
    }
}

TEST(CSAES, isRunnableStopsTheLongFormAndIsNotAskedInTheShortForm)
{
    const QByteArray key = keyOf(32);
    int calls = 0;
    const auto stop = [&calls] {
        ++calls;
        return false;
    };
    for (int version : {1, 2}) {
        calls = 0;
        const QByteArray shortPlain = saesPattern(11);
        const Result shortEnc = encrypt(version, key, shortPlain, CSAES::CT_Default, stop);
        EXPECT_TRUE(shortEnc.ok);
        EXPECT_TRUE(decrypt(key, shortEnc.bytes, stop).ok);
        EXPECT_EQ(calls, 0);

        const Result longEnc = encrypt(version, key, saesPattern(12), CSAES::CT_Default, stop);
        EXPECT_FALSE(longEnc.ok);
        EXPECT_EQ(longEnc.code, -14108);
        EXPECT_EQ(longEnc.message, "AES encode error- task no longer runnable");

        const Result dec = decrypt(key, encrypt(version, key, saesPattern(100000)).bytes, stop);
        EXPECT_FALSE(dec.ok);
        EXPECT_EQ(dec.code, -14108);
        EXPECT_EQ(dec.message, "AES decode error- task no longer runnable");
    }

    // Asked again as the work goes on, so a stop in the middle is honoured.
    calls = 0;
    const auto stopLater = [&calls] { return ++calls < 3; };
    const Result late = encrypt(2, key, saesPattern(200000), CSAES::CT_Default, stopLater);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.code, -14108);
    EXPECT_EQ(calls, 3);
}

TEST(CSAES, destinationLengths)
{
    CSAESBuffer aes;
    EXPECT_EQ(aes.aes_encrypt_dest_len(1, 10), 32);
    EXPECT_EQ(aes.aes_encrypt_dest_len(2, 0), 22);
    int code = 0;
    EXPECT_FALSE(aes.aes_get_error(&code, nullptr));
    EXPECT_EQ(aes.aes_encrypt_dest_len(3, 10), 0);
    EXPECT_TRUE(aes.aes_get_error(&code, nullptr));
    EXPECT_EQ(code, -14101);

    const unsigned char v2[10] = {2};
    const unsigned char v9[40] = {9};
    CSAESBuffer other;
    EXPECT_EQ(other.aes_decrypt_dest_len(10, v2), 0);
    EXPECT_EQ(other.aes_decrypt_dest_len(40, v9), 0);
    EXPECT_TRUE(other.aes_get_error(&code, nullptr));
    EXPECT_EQ(code, -14101);
}

TEST(CSAES, bufferFormsAllocateTheirOutput)
{
    const QByteArray key = keyOf(24);
    const QByteArray plain = saesPattern(77);
    CSAESBuffer enc;
    unsigned char* container = nullptr;
    const int size = enc.aes_encrypt_data(kSAESAlways, 2, CSAES::CT_Default, saesBytes(key), key.size(), saesBytes(plain), plain.size(),
                                          &container);
    ASSERT_EQ(size, 99);
    EXPECT_EQ(container[size], 0);

    CSAESBuffer dec;
    unsigned char* back = nullptr;
    ASSERT_EQ(dec.aes_decrypt_data(kSAESAlways, saesBytes(key), key.size(), container, size, &back), 77);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(back), 77), plain);
    std::free(back);

    CSAESBuffer wrong;
    back = nullptr;
    EXPECT_EQ(wrong.aes_decrypt_data(kSAESAlways, saesBytes(keyOf(16)), 16, container, size, &back), -1);
    EXPECT_EQ(back, nullptr);
    std::free(container);

    CSAESBuffer tooSmall;
    unsigned char small[30];
    EXPECT_FALSE(tooSmall.aes_encrypt_data(kSAESAlways, 1, CSAES::CT_Default, saesBytes(key), key.size(), saesBytes(plain), plain.size(),
                                           small, sizeof small));
    int code = 0;
    tooSmall.aes_get_error(&code, nullptr);
    EXPECT_EQ(code, -14103);
}

namespace {
// A container source and sink whose device fails after a number of bytes.
class FailingDevice : public CSAESBuffer
{
public:
    int readFailAfter = -1;
    int writeFailAfter = -1;
    int readSoFar = 0;
    int writtenSoFar = 0;

    int aes_read_block(unsigned char* buf, int n, int* err) override
    {
        if (readFailAfter >= 0 && readSoFar >= readFailAfter) {
            *err = EIO;
            return -1;
        }
        const int got = CSAESBuffer::aes_read_block(buf, n, err);
        readSoFar += got;
        return got;
    }
    // A device: everything passes through the two hooks.
    const unsigned char* aes_read_in_place(int, int* got) override
    {
        *got = 0;
        return nullptr;
    }
    unsigned char* aes_write_room(int* room) override
    {
        *room = 0;
        return nullptr;
    }
    int aes_write_block(unsigned char* buf, int n, int* err) override
    {
        if (writeFailAfter >= 0 && writtenSoFar >= writeFailAfter) {
            *err = ENOSPC;
            return -1;
        }
        writtenSoFar += n;
        return CSAESBuffer::aes_write_block(buf, n, err);
    }
};
} // namespace

TEST(CSAES, deviceErrorsCarryTheSystemText)
{
    const QByteArray key = keyOf(32);
    const QByteArray plain = saesPattern(50000);
    QByteArray out(plain.size() + 22, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());

    FailingDevice readFails;
    readFails.readFailAfter = 16;
    EXPECT_FALSE(readFails.aes_encrypt_data(kSAESAlways, 2, CSAES::CT_Default, saesBytes(key), 32, saesBytes(plain), plain.size(), o,
                                            out.size()));
    int code = 0;
    const char* text = nullptr;
    readFails.aes_get_error(&code, &text);
    EXPECT_EQ(code, EIO);
    EXPECT_EQ(QString::fromLatin1(text), "AES encode error- " + QString::fromLatin1(strerror(EIO)));

    FailingDevice writeFails;
    writeFails.writeFailAfter = 18;
    EXPECT_FALSE(writeFails.aes_encrypt_data(kSAESAlways, 2, CSAES::CT_Default, saesBytes(key), 32, saesBytes(plain), plain.size(), o,
                                             out.size()));
    writeFails.aes_get_error(&code, &text);
    EXPECT_EQ(code, ENOSPC);
    EXPECT_EQ(QString::fromLatin1(text), "AES encode error- " + QString::fromLatin1(strerror(ENOSPC)));

    const QByteArray container = encrypt(2, key, plain).bytes;
    QByteArray back(plain.size(), '\0');
    FailingDevice decryptReadFails;
    decryptReadFails.readFailAfter = 18;
    EXPECT_FALSE(decryptReadFails.aes_decrypt_data(kSAESAlways, saesBytes(key), 32, saesBytes(container), container.size(),
                                                   reinterpret_cast<unsigned char*>(back.data()), back.size()));
    decryptReadFails.aes_get_error(&code, &text);
    EXPECT_EQ(code, EIO);
    EXPECT_EQ(QString::fromLatin1(text), "AES decode error- " + QString::fromLatin1(strerror(EIO)));
}

TEST(CSAES, setErrorWithOwnTextAndPrint)
{
    CSAESBuffer aes;
    aes.aes_set_error(1, "Read error: gone", false);
    int code = 0;
    const char* text = nullptr;
    EXPECT_TRUE(aes.aes_get_error(&code, &text));
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(text, "Read error: gone");
    const std::string longText(300, 'y');
    aes.aes_set_error(-14104, longText.c_str(), true);
    aes.aes_get_error(&code, &text);
    EXPECT_EQ(std::strlen(text), 127u);
    testing::internal::CaptureStdout();
    aes.aes_set_error(-14106, nullptr, true);
    aes.aes_print_error("boom: ");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "boom: AES encode error- insufficient memory");
}

namespace {
// Reaches the seeding flag so a death test can act as a process that never
// seeded its random source.
struct UnseededSource : CSAES
{
    static void forget() { iOpenSSLSeeded = false; }
};
} // namespace

TEST(CSAESDeathTest, drawingFromAnUnseededSourceEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned char bytes[8];
    EXPECT_DEATH(
        {
            UnseededSource::forget();
            CSAES::aes_fillrand(bytes, sizeof bytes);
        },
        "seeded");
}

TEST(CSAES, seededSourceGivesFreshBytes)
{
    // The test main seeded the source; seeding again only adds bytes.
    CSAES::aes_sead_openssl(12345);
    CSAES::aes_sead_openssl("more", 4, 0);
    unsigned char a[32] = {};
    unsigned char b[32] = {};
    CSAES::aes_fillrand(a, sizeof a);
    CSAES::aes_fillrand(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_NE(CSAES::aes_get_rand(), CSAES::aes_get_rand());
}

namespace {
// A memory source whose pieces do not follow each other in memory: each one
// lies in a block of its own.
class ScatteredSource : public CSAESBuffer
{
public:
    const unsigned char* aes_read_in_place(int n, int* got) override
    {
        const unsigned char* at = CSAESBuffer::aes_read_in_place(n, got);
        m_pieces.emplace_back(at, at + *got);
        m_pieces.back().push_back(0);
        return m_pieces.back().data();
    }

private:
    std::vector<std::vector<unsigned char>> m_pieces;
};

// A memory sink that only copies.
class CopyingSink : public CSAESBuffer
{
public:
    unsigned char* aes_write_room(int* room) override
    {
        *room = 0;
        return nullptr;
    }
};
} // namespace

TEST(CSAES, decryptsFromScatteredSourcesAndIntoCopyingSinks)
{
    const QByteArray key = keyOf(32);
    for (int version : {1, 2}) {
        for (int n : {0, 12, 13, 16396, 50000}) {
            const QByteArray plain = saesPattern(n, version);
            const QByteArray container = encrypt(version, key, plain).bytes;
            QByteArray back(n, '\0');
            ScatteredSource scattered;
            ASSERT_TRUE(scattered.aes_decrypt_data(kSAESAlways, saesBytes(key), 32, saesBytes(container), container.size(),
                                                   reinterpret_cast<unsigned char*>(back.data()), back.size()))
                << version << " " << n;
            EXPECT_EQ(back, plain) << version << " " << n;

            back.fill('\0');
            CopyingSink copying;
            ASSERT_TRUE(copying.aes_decrypt_data(kSAESAlways, saesBytes(key), 32, saesBytes(container), container.size(),
                                                 reinterpret_cast<unsigned char*>(back.data()), back.size()));
            EXPECT_EQ(back, plain) << version << " " << n;

            QByteArray sealed(n + 22, '\0');
            CopyingSink sink;
            ASSERT_TRUE(sink.aes_encrypt_data(kSAESAlways, version, CSAES::CT_Default, saesBytes(key), 32, saesBytes(plain), n,
                                              reinterpret_cast<unsigned char*>(sealed.data()), sealed.size()));
            EXPECT_EQ(decrypt(key, sealed).bytes, plain);
        }
    }
}

TEST(CAESNIDecryptor, decryptsBlocksAndTheChainAsTheLibraryDoes)
{
    if (!CAESNIDecryptor::available())
        GTEST_SKIP() << "no AES instructions on this processor";
    const QByteArray cipherText = saesPattern(16 * 67, 5);
    for (int keyLen : {16, 24, 32}) {
        const QByteArray key = saesPattern(keyLen, 100 + keyLen);
        CAESNIDecryptor decryptor;
        ASSERT_TRUE(decryptor.setKey(saesBytes(key), keyLen));
        const QByteArray expected = rawEcb(key, cipherText, false);
        for (int i = 0; i < cipherText.size(); i += 16) {
            unsigned char block[16];
            decryptor.decryptBlock(saesBytes(cipherText) + i, block);
            ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(block), 16), expected.mid(i, 16)) << keyLen << " " << i;
        }

        // One block, a few, and all of them; apart and in place.
        for (int blocks : {1, 2, 67}) {
            const QByteArray in = cipherText.left(16 * blocks);
            QByteArray referenceMask = saesPattern(16, 9);
            const QByteArray plain = referenceUnchain(key, in, referenceMask);

            QByteArray mask = saesPattern(16, 9);
            QByteArray out(in.size(), '\0');
            decryptor.unchain(saesBytes(in), reinterpret_cast<unsigned char*>(out.data()), in.size(),
                              reinterpret_cast<unsigned char*>(mask.data()));
            EXPECT_EQ(out, plain) << keyLen << " " << blocks;
            EXPECT_EQ(mask, referenceMask) << keyLen << " " << blocks;

            QByteArray inPlace = in;
            mask = saesPattern(16, 9);
            unsigned char* p = reinterpret_cast<unsigned char*>(inPlace.data());
            decryptor.unchain(p, p, inPlace.size(), reinterpret_cast<unsigned char*>(mask.data()));
            EXPECT_EQ(inPlace, plain) << keyLen << " " << blocks;
            EXPECT_EQ(mask, referenceMask) << keyLen << " " << blocks;
        }
    }
}

TEST(CAESNIDecryptor, refusesOtherKeyLengthsAndStaysOffWhenForbidden)
{
    const QByteArray key = keyOf(32);
    CAESNIDecryptor decryptor;
    for (int keyLen : {0, 8, 15, 17, 31, 33})
        EXPECT_FALSE(decryptor.setKey(saesBytes(key), keyLen)) << keyLen;
    EXPECT_FALSE(decryptor.setKey(nullptr, 32));
    {
        InstructionsAllowed forbidden(false);
        EXPECT_FALSE(CAESNIDecryptor::available());
        EXPECT_FALSE(decryptor.setKey(saesBytes(key), 32));
    }
    EXPECT_EQ(decryptor.setKey(saesBytes(key), 32), CAESNIDecryptor::available());
}
