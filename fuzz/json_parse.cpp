// Fuzzes the JSON reader with outside bytes (server replies, API request
// bodies). Whatever it accepts must be writable, and reading the written text
// back must give the same text again.
#include "platform/json/CJson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    bool ok = false;
    const QVariant value = CJson::parse(text, &ok);
    if (!ok) {
        if (value.isValid())
            abort(); // a failed read hands back nothing
        return 0;
    }
    bool written = false;
    const QByteArray once = CJson::serialize(value, &written);
    if (!written)
        abort(); // the reader never yields a value the writer refuses
    bool reread = false;
    const QByteArray twice = CJson::serialize(CJson::parse(once, &reread));
    if (!reread || twice != once)
        abort();
    return 0;
}
