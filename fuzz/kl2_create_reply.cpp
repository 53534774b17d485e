// Fuzzes the decrypted reply of an encrypted create request of a klp server:
// the text up to the first zero byte is read as XML and its "spaceurl" made
// a URL. Whatever the bytes, a URL taken is a klp URL over the server's own
// choice of clear text or TLS, never one the reply chose.
//
// Long run by hand:
//   build/test/fuzz/fuzz_kl2_create_reply -max_total_time=600 fuzz/corpus/kl2_create_reply
#include "FuzzSupport.h"
#include "transfer/CKL2Protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CTransferUrl klp = [] {
        CTransferUrl url;
        url.setEncodedUrl("klp://:pw@127.0.0.1:8080/base");
        return url;
    }();
    static const CTransferUrl davo = [] {
        CTransferUrl url;
        url.setEncodedUrl("davo://:pw@127.0.0.1:8443/base");
        return url;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const CTransferUrl* server : {&klp, &davo}) {
        CTransferUrl made;
        if (!CKL2Protocol::readCreateReply(bytes, *server, made)) {
            check(made.isEmpty());
            continue;
        }
        check(made.getType() == CTransferUrl::eKLP);
        check(made.getScheme() == server->getScheme());
        check(made.isValid());
        made.toLogString();
    }
    return 0;
}
