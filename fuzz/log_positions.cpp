// Fuzzes the text form of a host-server log position: any text is read,
// written back, compared and measured without overflow or crash, and a
// position written without a negative part reads back as itself.
//
// Long run by hand:
//   build/test/fuzz/fuzz_log_positions -max_total_time=600 fuzz/corpus/log_positions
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
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const CKL2Protocol::CKL2LogPos position(text);
    const QString written = position.toString();
    const CKL2Protocol::CKL2LogPos again(written);
    check(again.toString() == written);
    if (position.getLogPage() >= 0 && position.getLogOffset() >= 0)
        check(again.getLogPage() == position.getLogPage() && again.getLogOffset() == position.getLogOffset() &&
              (position.getMessageSize() < 0 || again.getMessageSize() == position.getMessageSize()));
    check(again >= again);
    position.getContinuousLogPosition();
    position.shouldCreateSnapshot("device", position.getLogOffset() & 0xffffffff,
                                  QSharedPointer<CKL2Protocol::CKL2LogPos>::create(again));
    return 0;
}
