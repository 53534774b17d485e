// The registration client's account as the GUI reads it: logged in on this
// device, and on request deactivated, wiped out, its password wrong (changed
// elsewhere), or held by the super PIN or a once-off login step. Each change is announced through the switchboard as
// a registration status change, as the client announces its own.
#pragma once

class CTestAccount
{
public:
    enum State {
        NotRegistered,
        LoggedIn,
        UserDisabled,
        DeviceWipedOut,
        SuperPinLocked,
        OnceOffLoginPending,
        PasswordWrong,
    };

    // Makes the client on this thread when none exists yet.
    static void set(State state);
    // Back to no registration; the super PIN off.
    static void reset() { set(NotRegistered); }
};
