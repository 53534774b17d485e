// The stored forms of a scan's events, made on helper threads while the
// scanning thread writes the ones made before into the database.
//
// A scan that finds many changes (the first scan of a large folder finds one
// per entry) spends as long building and serialising its events as storing
// them, and storing is bound to the one thread that holds the database
// transaction. The encoder makes the events ahead of the writer, a bounded
// stretch at a time, so both run at once and the memory stays small.
//
// Items are numbered from 0; each makes one or two events (an entry that
// changed from file to folder or back is a deletion and a creation). The
// writer takes them strictly in order. The maker runs on the helper threads:
// it must read only what no other thread changes meanwhile, and each item's
// data from that item's call only.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class CEvent;

class CScanEventEncoder
{
public:
    // One event in its stored form.
    struct CStored
    {
        // False when the maker gave an event of no known type.
        bool m_Valid = false;
        // The event as the database keeps it (empty when it could not be
        // serialised) and the digest of its hashed form.
        QByteArray m_Data;
        QByteArray m_Md5;
    };
    struct CItem
    {
        int m_Count = 0;
        CStored m_Events[2];
    };
    // Makes the events of one item into events[0] (and events[1]); gives
    // their number, 1 or 2.
    typedef std::function<int(int item, CEvent* events)> Maker;

    // threads: helper threads; with 0 every item is made by take() itself.
    CScanEventEncoder(int items, const Maker& make, int threads);
    ~CScanEventEncoder();
    CScanEventEncoder(const CScanEventEncoder&) = delete;
    CScanEventEncoder& operator=(const CScanEventEncoder&) = delete;

    // The helper threads worth starting for a number of items.
    static int threadsFor(int items);

    // Item number item, the one after the item taken before (0 first);
    // waits until it is made. Valid until the next call.
    const CItem& take(int item);

private:
    class CShared;
    std::unique_ptr<CShared> m_Shared;
};
