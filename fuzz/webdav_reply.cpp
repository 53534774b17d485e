// Fuzzes what a WebDAV server hands back: a folder listing (PROPFIND answer)
// and a message file. Neither may crash, and a message file that is read
// whole writes back to the same bytes.
//
// Long run by hand:
//   build/test/fuzz/fuzz_webdav_reply -max_total_time=600 fuzz/corpus/webdav_reply
#include "FuzzSupport.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CDavLogMessage.h"
#include "transfer/CWebDAVSteps.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    bool namesFolder = false;
    // A page of 2,000 slots, as the program's pages are: no name at or past
    // its end may become a slot, and the slot after the log stays in it.
    const unsigned int pageSize = 2000;
    QStringList strays;
    if (!bytes.isEmpty() &&
        parseLogPageListing(bytes, entries, QStringLiteral("0L"), &namesFolder, nullptr, pageSize, &strays)) {
        check(entries.isEmpty() || entries.lastKey() < pageSize);
        NDAVLayout::getSlotAfterLog(entries.keys(), 0, pageSize);
    }
    QStringList names;
    QList<qint64> sizes;
    if (!bytes.isEmpty() && parseListedNames(bytes, names, &sizes))
        check(names.size() == sizes.size());
    CDavLogMessage message;
    if (message.fill(bytes, 0) && message.m_Version == "1.0" && message.m_Reserved == "XX" &&
        message.m_GlobalID.size() >= 30)
        check(CDavLogMessage::serialize(message.m_GlobalID, message.m_Data) == bytes);
    return 0;
}
