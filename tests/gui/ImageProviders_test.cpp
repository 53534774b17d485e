// The window's image providers on pictures the tests write: effects pixel
// by pixel, the centre crop at a requested size, thumbnails, a file that is
// encrypted at rest, the refusals with their one log line, no network read,
// and requests from several loader threads at once.
#include "cryptography/CEncryptedFile.h"
#include "gui/CEffectImageProvider.h"
#include "gui/CEncryptedFileImageProvider.h"
#include "gui/CThumbnailProvider.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QString encodedSource(const QString& url)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(url));
}

QString fileSourceId(const QString& path)
{
    return QStringLiteral("?source=") + encodedSource(QUrl::fromLocalFile(path).toString());
}

// Blue, green and red bands of a quarter, a half and a quarter of the width.
QImage bandedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 4, height, Qt::blue);
    painter.fillRect(width / 4, 0, width / 2, height, Qt::green);
    painter.fillRect(width * 3 / 4, 0, width - width * 3 / 4, height, Qt::red);
    return image;
}

// Opaque orange on the left half, fully transparent on the right.
QImage halfTransparentPicture()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 20, 20, QColor(255, 128, 0));
    return image;
}

bool isPureGreen(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 40 && qBlue(pixel) < 40;
}

class ImageProviders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(bandedPicture(400, 200).save(path("wide.png")));
        ASSERT_TRUE(bandedPicture(400, 200).save(path("wide.jpg"), "JPEG", 95));
        ASSERT_TRUE(halfTransparentPicture().save(path("half.png")));
        QFile text(path("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly) && text.write("plain text") > 0);
        text.close();
        engine.addImageProvider(QStringLiteral("thumbnail"), new CThumbnailProvider());
        engine.addImageProvider(QStringLiteral("encrypted"), new CEncryptedFileImageProvider());
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    // A copy of one of the test's files written through CEncryptedFile into
    // the area encrypted at rest; empty when that failed.
    QString encryptedCopy(const QString& name) const
    {
        const CPath pictures = CSettings::instance()->profilePicturePath(true);
        const QString stored = QDir(pictures.absolutePathAndName(false, false)).filePath(name);
        QFile plain(path(name));
        if (pictures.isEmpty() || !plain.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = plain.readAll();
        CEncryptedFile file(stored);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        file.close();
        QFile raw(stored);
        // Stored as it is would defeat the test.
        if (!raw.open(QIODevice::ReadOnly) || raw.readAll().contains(bytes.left(16)))
            return QString();
        return stored;
    }
    QImage effect(const QString& id, const QSize& requested = QSize(), QSize* size = nullptr)
    {
        CEffectImageProvider provider(&engine);
        return provider.requestImage(id, size, requested);
    }
    QString effectOn(const QString& effect, const QString& source, const QString& extra = QString()) const
    {
        return effect + QStringLiteral("?source=") + encodedSource(source) + extra;
    }

    QTemporaryDir folder;
    QQmlEngine engine;
    CTestSettings world;
};

} // namespace

TEST_F(ImageProviders, effectsRecolourCutAndGreyTheSourcePixelByPixel)
{
    const QString half = QUrl::fromLocalFile(path("half.png")).toString();
    const QImage source = QImage(path("half.png")).convertToFormat(QImage::Format_ARGB32);

    // A transparent overlay leaves the picture as it was.
    QSize size;
    const QImage same = effect(effectOn("ColorOverlay", half, "&color=transparent"), QSize(), &size);
    ASSERT_FALSE(same.isNull());
    EXPECT_EQ(size, QSize(40, 20));
    EXPECT_EQ(same.convertToFormat(QImage::Format_ARGB32), source);

    // Red made grey: a grey silhouette with the source's alpha.
    const QImage silhouette = effect(effectOn("ColorOverlay", half, "&color=red&grayscale=true"));
    ASSERT_EQ(silhouette.size(), QSize(40, 20));
    const int redGrey = (11 * 255) >> 5;
    for (const QPoint& point : {QPoint(0, 0), QPoint(10, 10), QPoint(19, 19)})
        EXPECT_EQ(silhouette.pixel(point), qRgba(redGrey, redGrey, redGrey, 255));
    for (const QPoint& point : {QPoint(20, 0), QPoint(39, 19)})
        EXPECT_EQ(qAlpha(silhouette.pixel(point)), 0);

    // Grey alone by the weights of the three colours.
    const QImage grey = effect(effectOn("GrayScale", half));
    const int orangeGrey = (11 * 255 + 16 * 128 + 5 * 0) >> 5;
    EXPECT_EQ(grey.pixel(5, 5), qRgba(orangeGrey, orangeGrey, orangeGrey, 255));

    // A round mask at 100 x 100: cut to the circle, transparent corners.
    const QImage round = effect(effectOn("RoundMask", QUrl::fromLocalFile(path("wide.png")).toString()),
                                QSize(100, 100), &size);
    ASSERT_EQ(round.size(), QSize(100, 100));
    EXPECT_EQ(size, QSize(100, 100));
    EXPECT_EQ(qAlpha(round.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(round.pixel(99, 99)), 0);
    EXPECT_EQ(qAlpha(round.pixel(50, 50)), 255);
    EXPECT_TRUE(isPureGreen(round.pixel(50, 50)));
}

TEST_F(ImageProviders, aNestedThumbnailIsRecolouredAndRefusalsLogOneCriticalLine)
{
    const QString thumbnail = QStringLiteral("image://thumbnail/") + fileSourceId(path("wide.jpg"));
    const QImage red = effect(effectOn("ColorOverlay", thumbnail, "&color=red"));
    ASSERT_EQ(red.size(), QSize(100, 100));
    EXPECT_EQ(red.pixel(50, 50) & 0xFFFFFF, QRgb(0xFF0000));

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString half = QUrl::fromLocalFile(path("half.png")).toString();
    const struct
    {
        const char* name;
        QString id;
        const char* message;
    } cases[] = {
        {"unknown effect", effectOn("Blur", half), "Invalid effect name:"},
        {"unknown colour", effectOn("ColorOverlay", half, "&color=notacolour"), "Invalid color provided:"},
        {"no such provider", effectOn("ColorOverlay", "image://nosuch/x", "&color=red"),
         "Unhandled image provider url:"},
        {"a missing file", effectOn("GrayScale", QUrl::fromLocalFile(path("none.png")).toString()),
         "Can't open source image:"},
        {"a network address", effectOn("GrayScale", QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort())),
         "Can't open source image:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        EXPECT_TRUE(effect(c.id, QSize(50, 50)).isNull());
        ASSERT_EQ(log.withTag("[Critical]").size(), 1);
        EXPECT_TRUE(log.withTag("[Critical]").first().message.contains(c.message));
    }
    // The network address was never asked.
    EXPECT_FALSE(server.waitForNewConnection(200));
}

TEST_F(ImageProviders, thumbnailsDecodeImagesAtTheAskedSizeAndNothingElse)
{
    CThumbnailProvider provider;
    QSize size;
    const QImage noSize = provider.requestImage(fileSourceId(path("wide.jpg")), &size, QSize());
    EXPECT_EQ(noSize.size(), QSize(100, 100));
    EXPECT_EQ(size, QSize(100, 100));
    EXPECT_EQ(provider.requestImage(fileSourceId(path("wide.png")), nullptr, QSize(64, 32)).size(), QSize(64, 32));

    CLogCapture log;
    const QString notAFile = QStringLiteral("?source=") + encodedSource("http://127.0.0.1:9/x.png");
    for (const QString& id : {fileSourceId(path("notes.txt")), QString(), notAFile}) {
        SCOPED_TRACE(id.toStdString());
        size = QSize(7, 7);
        EXPECT_TRUE(provider.requestImage(id, &size, QSize(100, 100)).isNull());
        EXPECT_EQ(size, QSize(0, 0));
    }
    EXPECT_TRUE(log.records().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST_F(ImageProviders, thePreviewIsWholeOrTheCentreOfTheScaledPicture)
{
    CEncryptedFileImageProvider provider;
    QSize size;
    const QImage whole = provider.requestImage(fileSourceId(path("wide.png")), &size, QSize());
    EXPECT_EQ(size, QSize(400, 200));
    EXPECT_EQ(whole.convertToFormat(QImage::Format_RGB32), bandedPicture(400, 200));

    // 400 x 200 scales to 200 x 100 to cover 100 x 100; its centre holds
    // only the green band.
    const QImage centre = provider.requestImage(fileSourceId(path("wide.png")), &size, QSize(100, 100));
    ASSERT_EQ(centre.size(), QSize(100, 100));
    EXPECT_EQ(size, QSize(100, 100));
    for (const QPoint& point : {QPoint(2, 2), QPoint(50, 50), QPoint(97, 97)})
        EXPECT_TRUE(isPureGreen(centre.pixel(point))) << point.x() << "," << point.y();

    CLogCapture log;
    EXPECT_TRUE(provider.requestImage(fileSourceId(path("none.png")), &size, QSize()).isNull());
    EXPECT_TRUE(provider.requestImage(QString(), &size, QSize()).isNull());
    EXPECT_TRUE(log.records().isEmpty()) << log.messages().join('\n').toStdString();
    // A file that is no picture is named in a warning.
    EXPECT_TRUE(provider.requestImage(fileSourceId(path("notes.txt")), &size, QSize()).isNull());
    EXPECT_EQ(log.withTag("[Warning]").size(), 1);
}

TEST_F(ImageProviders, aPictureEncryptedAtRestShowsAsItsPlainOriginal)
{
    world.load();
    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    const QString stored = encryptedCopy("half.png");
    ASSERT_FALSE(stored.isEmpty());

    CEncryptedFileImageProvider provider;
    const QImage shown = provider.requestImage(fileSourceId(stored), nullptr, QSize());
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), QImage(path("half.png")).convertToFormat(QImage::Format_ARGB32));

    // Not an image and encrypted: no thumbnail at all.
    const QString document = encryptedCopy("notes.txt");
    ASSERT_FALSE(document.isEmpty());
    CThumbnailProvider thumbnails;
    EXPECT_TRUE(thumbnails.requestImage(fileSourceId(document), nullptr, QSize(50, 50)).isNull());
    EXPECT_EQ(thumbnails.requestImage(fileSourceId(stored), nullptr, QSize(10, 10)).size(), QSize(10, 10));
}

// The loader threads call the providers at once; none keeps state, so each
// request gets its own whole answer.
TEST_F(ImageProviders, requestsFromSeveralThreadsAtOnceEachGetTheirOwnPicture)
{
    world.load();
    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    const QString thumbnail = QStringLiteral("image://thumbnail/") + fileSourceId(path("wide.jpg"));
    const QString stored = encryptedCopy("half.png");
    ASSERT_FALSE(stored.isEmpty());
    const QString encrypted = QStringLiteral("image://encrypted/") + fileSourceId(stored);
    const QString overlay = effectOn("ColorOverlay", thumbnail, "&color=transparent");
    const QString masked = effectOn("RoundMask", encrypted);
    CEffectImageProvider provider(&engine);
    const QImage expectedOverlay = provider.requestImage(overlay, nullptr, QSize(40, 40));
    const QImage expectedMask = provider.requestImage(masked, nullptr, QSize(20, 20));
    ASSERT_FALSE(expectedOverlay.isNull());
    ASSERT_FALSE(expectedMask.isNull());

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const bool even = (t + i) % 2 == 0;
                const QImage image =
                    provider.requestImage(even ? overlay : masked, nullptr, even ? QSize(40, 40) : QSize(20, 20));
                if (image != (even ? expectedOverlay : expectedMask))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
