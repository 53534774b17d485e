// Fuzzes the snapshot record reader with outside bytes (a snapshot file is a
// blob another member uploaded): records are read until an outcome that is
// not a record. Every outcome must be a known type or one of the reader's
// outcomes; a record that loads and can be written must write the same
// bytes again after a second read.
//
// Long run by hand:
//   build/test/fuzz/fuzz_snapshot_record -rss_limit_mb=2048 -timeout=5 -max_len=65536 \
//       -max_total_time=3600 fuzz/corpus/snapshot_record
#include "FuzzSupport.h"
#include "snapshots/CSnapshotData.h"

#include <QDataStream>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Damaged input is logged line by line; nobody reads those lines here.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QDataStream stream(bytes);
    for (;;) {
        CSnapshotData record;
        record.load(stream);
        (void)record.toString();
        const int type = record.getSnapshotDataType();
        if (!record.isValid()) {
            check(type == CSnapshotData::SDT_EndOfStream || type == CSnapshotData::SDT_Ignore ||
                  type == CSnapshotData::SDT_Upgrade || type == CSnapshotData::SDT_Corrupted);
            if (type == CSnapshotData::SDT_Ignore)
                continue;  // read to its terminator; the next record follows
            return 0;
        }
        const QByteArray once = record.storeData();
        if (once.isNull())
            continue;
        CSnapshotData again;
        check(again.loadData(once));
        check(again.storeData() == once);
    }
}
