// While it lives, the calling thread is refused what file permissions
// refuse, as a program that runs without root's bypass of them is: the
// thread's effective capabilities lose CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH (they stay permitted and come back when the object
// goes). Threads started meanwhile inherit the refusal. The test's own files
// stay reachable: they belong to the same user, whose permission bits now
// count as for anyone else.
#pragma once

#include <QString>

class CWithoutFileBypass
{
public:
    CWithoutFileBypass();
    ~CWithoutFileBypass();
    CWithoutFileBypass(const CWithoutFileBypass&) = delete;
    CWithoutFileBypass& operator=(const CWithoutFileBypass&) = delete;

    // Whether a file of mode 000 in `folder` really cannot be read now; a
    // test of unreadable entries skips when it can (no way to drop the
    // capabilities here).
    bool refusesUnreadable(const QString& folder) const;

private:
    bool m_Dropped = false;
    unsigned int m_Effective[2] = {0, 0};
};
