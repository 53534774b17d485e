// What this member knows of its storage servers' clocks, for the rules that
// delete or trash for every member by age (trash expiry, retention): they
// judge "now" by the server's clock, never by this computer's alone.
//
// A server shows its clock when it accepts a request: a host server takes a
// request stamped with our time moved by the difference it last told us, a
// WebDAV server sends its "Date". The difference is kept in memory for this
// run with the moment it was seen, on both this system's clock and a
// monotonic one: when the two have drifted apart since, this computer's clock
// was moved and the difference is not known again until the server is heard
// once more.
#pragma once

#include <QDateTime>
#include <QString>

class CServerClock
{
public:
    enum State {
        // The server's clock as known; within the margin of ours.
        Known,
        // Ours and the server's differ by more than the margin.
        Differs,
        // Not heard from the server since start, or our clock moved since.
        Unknown
    };

    // The difference the rules by age accept between the two clocks.
    static const qint64 kMarginMs;

    // The server (its address; host and port tell it) accepted a request
    // whose time was ours moved by diffMs.
    static void noteAccepted(const QString& server, qint64 diffMs);
    // The server's "now" as a reply of it stated it (its "Date").
    static void noteServerTime(const QString& server, const QDateTime& serverTime);
    // The server's clock now as far as it is known (valid only for Known).
    static State judge(const QString& server, QDateTime* serverNow = nullptr);
    // The time this member writes into what it sends (event stamps, trash
    // times, document dates): the server's "now" as this member knows it,
    // also while this computer's clock differs from it, so that a wrong
    // clock here never dates another member's rules. This computer's own
    // time (the system clock) while the difference is not known (known then
    // false).
    static QDateTime stampTime(const QString& server, bool* known = nullptr);
    // Forgets every server (tests, and a new login).
    static void forgetAll();
};
