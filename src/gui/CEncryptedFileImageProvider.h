// The "encrypted" image provider: an image file that may be encrypted at
// rest, given as "?source=<URI-encoded file: URL>", decoded at the size the
// QML asks. Runs on the QML loader threads and keeps no state.
#pragma once

#include <QQuickImageProvider>

class QImageReader;

class CEncryptedFileImageProvider : public QQuickImageProvider
{
public:
    CEncryptedFileImageProvider();
    ~CEncryptedFileImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The local path of the id's "source" item, when that is a file: URL;
    // empty otherwise.
    static QString sourceFilePath(const QString& id);
    // Reads from a reader set up on the source: with both dimensions of the
    // requested size above 0 only the centre of the picture scaled to cover
    // it is decoded; otherwise the whole picture at its own size. Null when
    // the reader cannot read.
    static QImage readImage(QImageReader& reader, const QSize& requestedSize);

protected:
    // The file, through CEncryptedFile inside the encrypted area; null for
    // an empty path (asserted) or a file that does not exist (silently).
    static QImage getSource(const QString& filePathAndName, const QSize& requestedSize);
};
