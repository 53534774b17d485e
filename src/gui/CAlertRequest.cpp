#include "gui/CAlertRequest.h"

bool CAlertRequest::waitedOn() const
{
    return bool(m_Continuation) || !m_Member.isEmpty() || !m_Receiver.isNull();
}

bool CAlertRequest::operator==(const CAlertRequest& other) const
{
    if (waitedOn() || other.waitedOn())
        return false;
    return m_Title == other.m_Title && m_Text == other.m_Text && m_Buttons == other.m_Buttons;
}
