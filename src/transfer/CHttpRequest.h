// A synchronous whole-resource GET over the HTTP protocol: the caller waits
// in a local event loop until the request has ended, then has the body and
// the status of the last HTTP request (redirects included). The host-server
// ping is made with it; it needs no storage protocol.
#pragma once

#include "transfer/ATransfer.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>

#include <memory>

class CHttpProtocol;
class CTransferUrl;

class CHttpRequest : public QObject
{
    Q_OBJECT

public:
    CHttpRequest();
    ~CHttpRequest() override;

    // Fetches url into body. False when the request ended with an error;
    // result then tells why. An invalid URL is refused without a request and
    // leaves body and result as they were.
    bool download(const CTransferUrl& url, QByteArray& body, ATransfer& result);

public slots:
    void onRequestFinished(bool error);

private:
    std::unique_ptr<CHttpProtocol> m_Protocol;
    QEventLoop m_Loop;
};
