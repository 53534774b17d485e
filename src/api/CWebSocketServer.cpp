#include "api/CWebSocketServer.h"

#include "api/CHttpApi.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

CWebSocketServer::CWebSocketServer(bool secure, QObject* parent)
    : QObject(parent)
    , m_Secure(secure)
{
}

CWebSocketServer::~CWebSocketServer() = default;

quint16 CWebSocketServer::getPort()
{
    const long long configured = CKernel::sSettings()->getSettingAsInt(CSetting::HttpWebsocketPort);
    if (configured > 0 && configured <= 0xFFFF)
        return static_cast<quint16>(configured);
    QString addressText = CKernel::sSettings()->getSettingAsString(CSetting::HttpApiPort);
    if (addressText.isEmpty())
        addressText = QString::fromLatin1(CHttpApi::c_DefaultListenAddress);
    // "P", "A:P" and "[A]:P" all end in the port.
    const QString portText = addressText.mid(addressText.lastIndexOf(QLatin1Char(':')) + 1);
    return static_cast<quint16>(portText.toUInt() + 1);
}

bool CWebSocketServer::listen()
{
    m_Listening = true;
    return true;
}

void CWebSocketServer::close()
{
    m_Listening = false;
}
