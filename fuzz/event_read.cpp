// Fuzzes the event readers with outside bytes: the database-form reader
// (event tables) and the reader of events from other members, each reading
// events until an outcome that is not an event, and the attribute codec on a
// tag byte and its payload. Every outcome must be an event or an internal
// type; an event that loads and can be written must write the same bytes
// again after a second read, and an event from another member must carry
// nothing local.
//
// Long run by hand:
//   build/test/fuzz/fuzz_event_read -rss_limit_mb=2048 -timeout=5 -max_len=65536 \
//       -max_total_time=3600 fuzz/corpus/event_read
#include "FuzzSupport.h"
#include "events/CEvent.h"

#include <QDataStream>

#include <cstdint>
#include <cstdlib>

namespace {

void readAll(const QByteArray& bytes, bool fromPeer)
{
    QDataStream stream(bytes);
    for (;;) {
        CEvent event;
        if (fromPeer)
            event.loadFromWeb(stream);
        else
            event.load(stream);
        (void)event.toString();
        const int type = event.getEventType();
        if (!event.isValid()) {
            check(CEventType::isInternalEventType(type) && type != CEventType::ET_InternalBegin);
            if (type == CEventType::ET_Ignore)
                continue;  // consumed whole; the next event follows
            return;
        }
        if (fromPeer) {
            check(CEventType::isGlobalEventType(type));
            check(!event.getUserGlobalID().isEmpty() && !event.getUserName().isEmpty());
            for (int key : event.valueKeys())
                check(!CEvent::isLocalKey(key));
        }
        const QByteArray once = event.storeForDB();
        if (once.isNull())
            continue;
        CEvent again;
        check(again.loadEvent(once));
        check(again.storeForDB() == once);
        check(again.hashEvent() == event.hashEvent());
        if (fromPeer) {
            CEvent relayed;
            check(relayed.loadEventFromWeb(event.storeForWeb()));
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Damaged input is logged line by line; nobody reads those lines here.
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    readAll(bytes, false);
    readAll(bytes, true);

    if (size > 0) {
        const QByteArray payload = bytes.mid(1);
        QDataStream stream(payload);
        CEvent event;
        const QVariant value = event.loadAttribute(stream, data[0]);
        // Whatever comes back is offered to a key of its family.
        if (value.isValid())
            event.handleAttributeType(data[0], CEvent::AK_UserMetaData, value);
    }
    return 0;
}
