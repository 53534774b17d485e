#include "api/CWebSocketServer.h"

CWebSocketServer::CWebSocketServer(bool secure, QObject* parent)
    : QObject(parent)
    , m_Secure(secure)
{
}

CWebSocketServer::~CWebSocketServer() = default;

bool CWebSocketServer::listen()
{
    m_Listening = true;
    return true;
}

void CWebSocketServer::close()
{
    m_Listening = false;
}
