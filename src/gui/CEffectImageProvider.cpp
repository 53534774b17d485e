#include "gui/CEffectImageProvider.h"

#include "gui/CEncryptedFileImageProvider.h"
#include "kernel/CGlobal.h"

#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQmlFile>
#include <QUrlQuery>

CEffectImageProvider::CEffectImageProvider(QQmlEngine* engine)
    : QQuickImageProvider(QQuickImageProvider::Image), m_Engine(engine)
{
}

CEffectImageProvider::~CEffectImageProvider() = default;

QImage CEffectImageProvider::sourceImage(const QUrl& source, QSize* size, const QSize& requestedSize) const
{
    if (source.scheme() == QLatin1String("image")) {
        auto* provider = m_Engine ? dynamic_cast<QQuickImageProvider*>(m_Engine->imageProvider(source.host())) : nullptr;
        const QString nestedId = QUrl::fromPercentEncoding(
            source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).mid(1).toUtf8());
        if (provider && provider->imageType() == QQmlImageProviderBase::Image)
            return provider->requestImage(nestedId, size, requestedSize);
        if (provider && provider->imageType() == QQmlImageProviderBase::Pixmap)
            return provider->requestPixmap(nestedId, size, requestedSize).toImage();
        KL_CRITICAL << "Unhandled image provider url:" << source;
        return QImage();
    }
    // Only local and resource files: the window never fetches pictures
    // from a network address given in a URL.
    const QString fileName = QQmlFile::urlToLocalFileOrQrc(source);
    QImageReader reader(fileName);
    const QImage image = fileName.isEmpty() ? QImage() : CEncryptedFileImageProvider::readImage(reader, requestedSize);
    if (image.isNull())
        KL_CRITICAL << "Can't open source image:" << source;
    return image;
}

QImage CEffectImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QUrl url(id);
    const QUrlQuery query(url);
    const QUrl source(query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded));
    QImage image = sourceImage(source, size, requestedSize);
    if (image.isNull())
        return image;

    const QString effect = url.path();
    if (effect == QLatin1String("ColorOverlay")) {
        const QString colorName = query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded);
        QColor color;
        color.setNamedColor(colorName);
        if (!color.isValid()) {
            KL_CRITICAL << "Invalid color provided:" << colorName << id;
            return QImage();
        }
        if (color.alpha() != 0) {
            if (!image.hasAlphaChannel() || image.format() == QImage::Format_Indexed8)
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(image.rect(), color);
        }
        if (query.queryItemValue(QStringLiteral("grayscale")) == QLatin1String("true"))
            image = convertToGrayScale(image);
    } else if (effect == QLatin1String("RoundMask")) {
        QImage masked(image.size(), QImage::Format_ARGB32_Premultiplied);
        masked.fill(Qt::transparent);
        QPainter painter(&masked);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(masked.rect());
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.drawImage(0, 0, image);
        painter.end();
        image = masked;
    } else if (effect == QLatin1String("GrayScale")) {
        image = convertToGrayScale(image);
    } else {
        KL_CRITICAL << "Invalid effect name:" << effect << id;
        return QImage();
    }
    if (size)
        *size = image.size();
    return image;
}

QImage CEffectImageProvider::convertToGrayScale(const QImage& source)
{
    QImage image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int gray = (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) >> 5;
            line[x] = qRgba(gray, gray, gray, qAlpha(pixel));
        }
    }
    return image;
}
