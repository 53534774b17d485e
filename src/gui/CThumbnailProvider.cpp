#include "gui/CThumbnailProvider.h"

#include "cryptography/CEncryptedFile.h"
#include "gui/CThumbnail.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QFileInfo>

CThumbnailProvider::CThumbnailProvider() = default;

CThumbnailProvider::~CThumbnailProvider() = default;

QImage CThumbnailProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    const QString path = sourceFilePath(id);
    if (!path.isEmpty()) {
        const QSize wanted = requestedSize.width() < 1 || requestedSize.height() < 1 ? QSize(100, 100) : requestedSize;
        CSettings* settings = CSettings::instance();
        if (settings && settings->isQtSupportedImageFormat(QFileInfo(path).fileName())) {
            image = getSource(path, wanted);
        } else {
            CEncryptedFile file(path);
            // No thumbnail is made of what is kept encrypted.
            if (!file.isEncrypted(nullptr))
                image = getFromNative(path, wanted);
        }
    }
    if (size)
        *size = image.size();
    return image;
}

QImage CThumbnailProvider::getFromNative(const QString& filePathAndName, const QSize& requestedSize)
{
    if (filePathAndName.isEmpty()) {
        klPrintAssert("!filePathAndName.isEmpty()", __FILE__, __LINE__);
        return QImage();
    }
    if (requestedSize.isEmpty()) {
        klPrintAssert("!requestedSize.isEmpty()", __FILE__, __LINE__);
        return QImage();
    }
    CThumbnail thumbnail;
    if (!thumbnail.createFromFile(CPath(filePathAndName), requestedSize.width(), requestedSize.height()))
        return QImage();
    return thumbnail.toPixmap().toImage();
}
