#include "RegServerCom/CInvitationMessage.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

CInvitationMessage::CInvitationMessage(quint32 spaceID, quint32 invitationID)
    : m_SpaceID(spaceID), m_InvitationID(invitationID)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected = board && connect(this, &CInvitationMessage::doInvitationFailed, board,
                                            &CSwitchBoard::doInvitationFailed, Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}
