// Fuzzes the reader of ZODa3 reply envelopes (server bytes): progress lines,
// the JSON envelope, its authorisation tail and the payload readers. Besides
// not crashing, a reply that names no known Space is accepted only when its
// tail is the hash of its JSON, and an accepted envelope lists only entries
// with a Space id.
#include "FuzzSupport.h"
#include "cryptography/CHashSha256.h"
#include "platform/json/CJson.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qInstallMessageHandler(quiet);
    const QByteArray body(reinterpret_cast<const char*>(data), int(size));
    QByteArray envelope;
    QByteArray payload;
    CHostServerProtocolV3Private::splitBody(body, envelope, payload);
    check(envelope.size() + (payload.isEmpty() ? 0 : payload.size() + 2) <= body.size());

    const CHTTPImpl::CStatus ok(0, 200, QStringLiteral("GET"), {}, QString());
    const CSpacesReply reply =
        CHostServerProtocolV3Private::parseAndHandleSpacesReply(envelope, ok, "A", QMap<QString, KLID>());
    for (const COneSpaceReply& entry : reply.slist)
        check(!entry.spid.isEmpty());
    if (!reply.transfer.hasError()) {
        QByteArray text = envelope;
        check(CHostServerProtocolV3Private::eatChecksumProgress(text));
        text = text.trimmed();
        const int last = text.lastIndexOf('}');
        check(text.startsWith('{') && last >= 0);
        const QByteArray json = text.size() - (last + 1) >= 2 ? text.left(last + 1) : text;
        const QByteArray tail = text.size() - (last + 1) >= 2 ? text.mid(last + 1).trimmed() : QByteArray();
        check(QByteArray::fromBase64(tail, QByteArray::Base64UrlEncoding) == CHashSha256::hash(json));
    }

    COneSpaceReply one;
    bool parsed = false;
    const QVariant value = CJson::parse(payload, &parsed);
    if (parsed) {
        one.fillGetMeta(value);
        one.fillListSnap(value);
        one.fillListChng(value);
        one.fillOptMeta(value.toMap());
        one.fillInitClup(value.toMap());
    }
    return 0;
}
