// Fuzzes the compound-file reader with outside bytes (legacy office files of
// other members). Loading and both time getters must end promptly, read
// nothing outside the data and allocate no more than the data justifies.
// The seeds are the reader's test fixtures (tests/fs/compound_files.py make).
// By hand, for longer:
//   build/test/fuzz/fuzz_compound_file -rss_limit_mb=2048 -timeout=5 \
//       -max_total_time=600 fuzz/corpus/compound_file
#include "FuzzSupport.h"
#include "fs/COleCompoundFile.h"

#include <QBuffer>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Broken files report assertions; thousands of them a second only slow
    // the run down.
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous)
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        abort();
    COleCompoundFile file;
    const bool loaded = file.load(buffer);
    const QDateTime root = file.getRootDirModificationTimeStamp();
    const QDateTime saved = file.getSummaryInformationLastSaveTimeStamp();
    if (loaded && !root.isNull() && root.isValid() && root.timeSpec() != Qt::UTC)
        abort();
    if (saved.isValid() && saved.timeSpec() != Qt::UTC)
        abort();
    return 0;
}
