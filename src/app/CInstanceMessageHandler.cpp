#include "app/CInstanceMessageHandler.h"

#include "app/CStartUp.h"
#include "kernel/CGlobal.h"

CInstanceMessageHandler::CInstanceMessageHandler(QObject* parent)
    : QObject(parent)
{
}

void CInstanceMessageHandler::onMessageReceived(const QString& message)
{
    KL_INFO << "received message:" << message;
    if (message == QLatin1String("SHUT_DOWN")) {
        CStartUp::quit();
        return;
    }
    // "WAKE_UP" and the views ("SHOW_ACTIVITIES", "SHOW_ADDRESSBOOK",
    // "SHOW_INVITATIONS", "SHOW_SETTINGS") need the screens.
    KL_WARNING << "message unknown, ignoring ..." << message;
}
