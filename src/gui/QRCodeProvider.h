// The "qrcode" image provider: the id as a QR code, 8 × 8 pixels per module
// and no quiet zone, stretched to the asked size without smoothing.
#pragma once

#include <QQuickImageProvider>

class QRCodeProvider : public QQuickImageProvider
{
public:
    QRCodeProvider();
    ~QRCodeProvider() override;

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};
