// The "thumbnail" image provider: a small picture of a local file, given as
// "?source=<URI-encoded file: URL>". Image files are decoded at the asked
// size (100 × 100 without one); encrypted non-images give nothing; other
// files go to the platform's thumbnail maker. Keeps no state.
#pragma once

#include "gui/CEncryptedFileImageProvider.h"

class CThumbnailProvider : public CEncryptedFileImageProvider
{
public:
    CThumbnailProvider();
    ~CThumbnailProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

protected:
    static QImage getFromNative(const QString& filePathAndName, const QSize& requestedSize);
};
