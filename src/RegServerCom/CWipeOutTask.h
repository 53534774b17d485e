// The account's wipe-out: removes what a registration left on this device
// once the server ordered the device wiped out. The task itself comes with
// the account tasks; until then a registration queued for wipe-out is handed
// to the installed handler (none: it is only logged and stays queued in its
// row for the next start).
#pragma once

#include <functional>

class CWipeOutTask
{
public:
    using Handler = std::function<void(unsigned int registrationID)>;

    // Queues the wipe-out of a registration row whose "Current" holds the
    // wiped-out bit.
    static void processWipeOut(unsigned int registrationID);
    // Null goes back to logging only.
    static void setHandler(Handler handler);
};
