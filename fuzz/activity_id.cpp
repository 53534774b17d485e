// Fuzzes the text form of an activity ID, which the web GUI and the JSON API
// hand back: any text either reads as an ID that is written back as itself
// and reads again as the same ID, or gives the null ID; nothing overflows.
//
// Long run by hand:
//   build/test/fuzz/fuzz_activity_id -max_total_time=600 fuzz/corpus/activity_id
#include "FuzzSupport.h"
#include "core/CActivityID.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const CActivityID id(text);
    const CActivityID again(id.toString());
    if (id == CActivityID()) {
        check(!id.isValid());
    } else {
        check(again == id);
        check(again.toString() == id.toString());
        check(static_cast<unsigned int>(id.getType()) <= 86);
        check(qHash(again) == qHash(id));
        check(!(id < again) && !(again < id));
    }
    return 0;
}
