#include "gui/CEncryptedFileImageProvider.h"

#include "cryptography/CEncryptedFile.h"
#include "kernel/CGlobal.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

CEncryptedFileImageProvider::CEncryptedFileImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

CEncryptedFileImageProvider::~CEncryptedFileImageProvider() = default;

QString CEncryptedFileImageProvider::sourceFilePath(const QString& id)
{
    if (id.isEmpty())
        return QString();
    const QUrl source(QUrlQuery(QUrl(id)).queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded));
    if (!source.isValid() || !source.isLocalFile())
        return QString();
    return source.toLocalFile();
}

QImage CEncryptedFileImageProvider::readImage(QImageReader& reader, const QSize& requestedSize)
{
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        // Decoding only what is shown keeps large pictures cheap.
        const QSize scaled = reader.size().scaled(requestedSize, Qt::KeepAspectRatioByExpanding);
        if (!scaled.isEmpty()) {
            reader.setScaledSize(scaled);
            reader.setScaledClipRect(QRect(qRound((scaled.width() - requestedSize.width()) / 2.0),
                                           qRound((scaled.height() - requestedSize.height()) / 2.0),
                                           requestedSize.width(), requestedSize.height()));
        }
    }
    if (!reader.canRead())
        return QImage();
    return reader.read();
}

QImage CEncryptedFileImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString path = sourceFilePath(id);
    const QImage image = path.isEmpty() ? QImage() : getSource(path, requestedSize);
    if (size)
        *size = image.size();
    return image;
}

QImage CEncryptedFileImageProvider::getSource(const QString& filePathAndName, const QSize& requestedSize)
{
    if (filePathAndName.isEmpty()) {
        klPrintAssert("!filePathAndName.isEmpty()", __FILE__, __LINE__);
        return QImage();
    }
    // Only the encrypted area holds files kept encrypted; elsewhere the
    // file is read as it is, without the decrypting file's block buffers.
    std::unique_ptr<QIODevice> device;
    if (CEncryptedFile::isInEncryptedArea(filePathAndName)) {
        auto* file = new CEncryptedFile(filePathAndName);
        device.reset(file);
        // Reading converts nothing: the loader threads only look.
        file->setCryptMode(CEncryptedFile::CM_Never);
        if (!file->exists())
            return QImage();
    } else {
        if (!QFileInfo::exists(filePathAndName))
            return QImage();
        device.reset(new QFile(filePathAndName));
    }
    if (!device->open(QIODevice::ReadOnly)) {
        KL_WARNING << "Can't read source image" << filePathAndName;
        return QImage();
    }
    QImageReader reader(device.get());
    const QImage image = readImage(reader, requestedSize);
    if (image.isNull())
        KL_WARNING << "Can't read source image" << filePathAndName;
    return image;
}
