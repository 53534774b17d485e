// Fuzzes the reader of received messages: the version and check words and the
// payload under a fixed Space key, and the record loop over a plain message
// (as other members' events are read) without the database. The input is
// read twice: once as a whole message, once as the plain message itself; a
// message that decrypts is looped over too. Every outcome must be one of the
// read results, and every event the loop offers must be a global event with
// creator, user name and time stamp.
//
// Long run by hand:
//   build/test/fuzz/fuzz_message_read -max_total_time=600 fuzz/corpus/message_read
#include "FuzzSupport.h"
#include "cryptography/CKeyAES.h"
#include "events/CEvent.h"
#include "transfer/CMessageCrypter.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

bool always() { return true; }

void loop(const QByteArray& plain)
{
    int offered = 0;
    CMessageCrypter::forEachMessageEvent(
        plain, &always,
        [&offered](CEvent& event) {
            ++offered;
            check(CEventType::isGlobalEventType(event.getEventType()));
            check(!event.getUserGlobalID().isEmpty() && !event.getUserName().isEmpty());
            return true;
        },
        1, QByteArray("fuzz"));
    // Every record takes at least a type word.
    check(offered <= plain.size() / 4 + 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray keyBytes("fuzz-space-key-of-thirty-two-b!!");
    static const CKeyAES key = CKeyAES::fromBase64(QString::fromLatin1(keyBytes.toBase64()));
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray plain;
    const CMessageCrypter::DecryptionStatus status =
        CMessageCrypter::decryptAndReadMessage(&always, key, &buffer, plain, QStringLiteral("fuzz"));
    check(status >= CMessageCrypter::OK && status <= CMessageCrypter::DecryptFailed);
    if (status == CMessageCrypter::OK)
        loop(plain);
    else
        check(plain.isEmpty());

    loop(bytes);
    return 0;
}
