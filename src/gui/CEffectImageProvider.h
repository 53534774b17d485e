// The "effect" image provider: "GrayScale", "RoundMask" or "ColorOverlay"
// applied to a source image, given as "<effect>?source=<URI-encoded URL>"
// with "&color=<name>" and "&grayscale=true" for the overlay. The source is
// an "image://" URL of another provider of the same engine, or a local or
// resource file; nothing is fetched from the network. Keeps no state.
#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

class CEffectImageProvider : public QQuickImageProvider
{
public:
    // The engine is not owned; its providers serve nested sources.
    explicit CEffectImageProvider(QQmlEngine* engine);
    ~CEffectImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Every pixel grey by its weighted red, green and blue, alpha kept.
    static QImage convertToGrayScale(const QImage& image);

private:
    QImage sourceImage(const QUrl& source, QSize* size, const QSize& requestedSize) const;

    QQmlEngine* m_Engine;
};
