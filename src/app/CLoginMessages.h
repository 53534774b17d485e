// A login page's two message places: the status line, where a running step
// says what it does, and the error alert. A phrase goes to one of them and
// clears the other, so the page never shows a stale status beside a new
// error or the reverse.
#pragma once

#include "kernel/CPhrase.h"

class KLAlert;
class KLMessage;

class CLoginMessages
{
public:
    void setStatusMessage(KLMessage* message) { m_Status = message; }
    void setErrorFrame(KLAlert* alert) { m_Alert = alert; }
    KLMessage* statusMessage() const { return m_Status; }
    KLAlert* errorFrame() const { return m_Alert; }

    // isError: to the alert (as a notice when notice is set; an empty phrase
    // makes the alert inactive) and the status is cleared; else to the status
    // and the alert goes inactive.
    void setMessage(bool isError, const CPhrase& phrase, bool notice);
    void setErrorVisible(bool visible);
    void setVisible(bool visible) { setErrorVisible(visible); }

private:
    KLMessage* m_Status = nullptr;
    KLAlert* m_Alert = nullptr;
};
