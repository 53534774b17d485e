#include "gui/QRCodeProvider.h"

#include "misc/QRCode.h"

QRCodeProvider::QRCodeProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QRCodeProvider::~QRCodeProvider() = default;

QPixmap QRCodeProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    QPixmap pixmap;
    if (!id.isEmpty())
        pixmap.loadFromData(createQRCode(id, 0, 0, 0));
    if (size)
        *size = pixmap.size();
    if (!pixmap.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0)
        pixmap = pixmap.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return pixmap;
}
