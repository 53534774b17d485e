// Fuzzes the readers of the program's own public-key scheme with outside
// text: key blocks (PUBLIC and PRIVATE) and messages in their armoured forms,
// as they arrive from servers, key files and other members.
//
// Every input is read twice over:
// - as armoured text: the version line, the key-block reader (public part
//   only and whole key), the message reader, decryption with a
//   Diffie-Hellman and an RSA key of this process, and, when a key block
//   comes before a message, decryption of that message with that key;
// - as the text inside the armour: sealed and armoured as a key block (so
//   changes reach the package lines and key data behind the seal), and
//   armoured as a message (so they reach the payload readers).
// Whatever is refused must say why.
//
// The seeds are blocks and messages made with the pass phrases below.
// Long run by hand:
//   build/test/fuzz/fuzz_dude_armour -timeout=30 -max_total_time=3600 fuzz/corpus/dude_armour
#include "FuzzSupport.h"
#include "cryptography/CSAES.h"
#include "cryptography/dude/CSAsymKey.h"
#include "cryptography/dude/CSOwned.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QByteArray kPackagePass("fuzz store pass phrase");
const QByteArray kKeyPass("fuzz key pass phrase");
const char kMessageBegin[] = "-----BEGIN DUDE MESSAGE-----";


std::function<bool()> runnable()
{
    return [] { return true; };
}

// A key that also seals and encodes the way key blocks and messages do.
class CArmourKey : public CSAsymKey
{
public:
    QByteArray sealedBlock(const QByteArray& package)
    {
        CSOwned<CSVarbin> sealed(sealWithPassPhrase(runnable(), kPackagePass.constData(),
                                                    reinterpret_cast<const unsigned char*>(package.constData()),
                                                    package.size(), "FUZZ"),
                                 false);
        if (sealed->isNull())
            return QByteArray();
        return "-----BEGIN DUDE PRIVATE KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n" + lines(sealed.get())
               + "\r\n-----END DUDE PRIVATE KEY BLOCK-----";
    }

    QByteArray message(const QByteArray& text)
    {
        CSOwned<CSVarbin> bytes(CSVarbin::copyFromByteArray(text), false);
        return QByteArray(kMessageBegin) + "\r\nVersion: 1.0\r\nKey-Code: 1#\r\n\r\n" + lines(bytes.get())
               + "\r\n-----END DUDE MESSAGE-----\r\n";
    }

private:
    QByteArray lines(CSVarbin bytes)
    {
        CSOwned<CSVarchar> text(b64Encode(bytes, 76), false);
        return text->copyAsByteArray();
    }
};

// The keys of this process that every message is offered to.
std::unique_ptr<CSAsymKey> s_DHKey;
std::unique_ptr<CSAsymKey> s_RSAKey;

void readKeyBlock(const QByteArray& block, bool publicOnly)
{
    CSAsymKey key;
    if (!key.importKey(runnable(), kPackagePass, block, publicOnly, kKeyPass)) {
        check(key.getError()->getCode() != 0);
        return;
    }
    check(key.getKeyType() == CSAsymKey::KT_DUDE || key.getKeyType() == CSAsymKey::KT_RSA);
    (void)key.getKeyCode();
    (void)key.getDeviceID();
    (void)key.getName();
    (void)key.getComment();
}

void readMessage(CSAsymKey& key, const QByteArray& message)
{
    if (key.decrypt(runnable(), message).isNull())
        check(key.getError()->getCode() != 0);
}

void readArmour(const QByteArray& text)
{
    (void)CSAsymKey::getKeyVersion(text.constData());
    readKeyBlock(text, true);
    readKeyBlock(text, false);

    CSAsymKey reader;
    CSOwned<CSVarchar> body(reader.unpackMessage(text.constData()));
    if (body->isNull())
        check(reader.getError()->getCode() != 0);
    readMessage(*s_DHKey, text);
    readMessage(*s_RSAKey, text);

    // A private key block followed by a message made for it.
    const int at = text.indexOf(kMessageBegin);
    if (at > 0) {
        CSAsymKey key;
        if (key.importKey(runnable(), kPackagePass, text.left(at), false, kKeyPass))
            readMessage(key, text.mid(at));
    }
}

void readInner(const QByteArray& text)
{
    CArmourKey armour;
    const QByteArray block = armour.sealedBlock(text);
    if (!block.isEmpty()) {
        readKeyBlock(block, true);
        readKeyBlock(block, false);
    }

    const QByteArray message = armour.message(text);
    readMessage(*s_DHKey, message);
    readMessage(*s_RSAKey, message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused input is logged; nobody reads those lines here.
    qInstallMessageHandler(quiet);
    const QByteArray stamp("fuzz_dude_armour");
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), 0);
    s_DHKey.reset(new CSAsymKey);
    s_RSAKey.reset(new CSAsymKey);
    check(s_DHKey->generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("1#"), QStringLiteral("fuzz")));
    check(s_RSAKey->generate(CSAsymKey::KT_RSA, 1024, QStringLiteral("2#"), QStringLiteral("fuzz")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    readArmour(text);
    readInner(text);
    return 0;
}
