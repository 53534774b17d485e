// The QR code against the reference encoder and a barcode reader, and one
// window page that shows every provider's URLs, grabbed on the test's own
// display (off-screen grabs are empty) and kept under the build tree.
#include "gui/CEffectImageProvider.h"
#include "gui/CEncryptedFileImageProvider.h"
#include "gui/CThumbnailProvider.h"
#include "gui/QRCodeProvider.h"

#include "support/CScreenshot.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Ten bytes, not all of them letters of the alphanumeric mode, need a version-2 symbol at the highest error correction: 25
// modules, 200 pixels at 8 per module.
const char kQrText[] = "kl-recover";

QString runTool(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        *exitCode = -1;
        return QString();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pageSource(const QString& name)
{
    return QStringLiteral("?source=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QUrl::fromLocalFile(name).toString()));
}

QQuickItem* pictureItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = pictureItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

TEST(ImageProvidersView, theQrCodeIsTheReferenceSymbolAndReadsBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QRCodeProvider provider;
    QSize size;
    const QPixmap code = provider.requestPixmap(QString::fromLatin1(kQrText), &size, QSize());
    ASSERT_EQ(code.size(), QSize(200, 200));
    EXPECT_EQ(size, QSize(200, 200));
    const QPixmap stretched = provider.requestPixmap(QString::fromLatin1(kQrText), &size, QSize(300, 300));
    EXPECT_EQ(stretched.size(), QSize(300, 300));
    EXPECT_EQ(size, QSize(200, 200));
    EXPECT_TRUE(provider.requestPixmap(QString(), &size, QSize(300, 300)).isNull());

    // The same symbol as the reference encoder's, module for module.
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    int exitCode = 0;
    runTool(QStringLiteral("qrencode"),
            {"-l", "H", "-8", "-s", "8", "-m", "0", "-t", "PNG", "-o", reference, QString::fromLatin1(kQrText)},
            &exitCode);
    ASSERT_EQ(exitCode, 0) << "qrencode is missing (scripts/setup.sh installs it)";
    EXPECT_EQ(QImage(reference).convertToFormat(QImage::Format_RGB32), code.toImage().convertToFormat(QImage::Format_RGB32));

    // Readers want a quiet zone around the symbol; the page gives it one.
    QImage framed(340, 340, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawPixmap(20, 20, stretched);
    const QString written = folder.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(framed.save(written));
    const QString read = runTool(QStringLiteral("zbarimg"), {"--raw", "-q", written}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(read.trimmed(), QString::fromLatin1(kQrText));
}

TEST(ImageProvidersView, aPageShowsEveryProvidersPictures)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(0, 160, 0));
    QPainter(&photo).fillRect(0, 0, 60, 200, Qt::blue);
    const QString photoFile = folder.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(photoFile, "JPEG", 95));

    QQuickView view;
    QQmlEngine* engine = view.engine();
    engine->addImageProvider(QStringLiteral("encrypted"), new CEncryptedFileImageProvider());
    engine->addImageProvider(QStringLiteral("thumbnail"), new CThumbnailProvider());
    engine->addImageProvider(QStringLiteral("effect"), new CEffectImageProvider(engine));
    engine->addImageProvider(QStringLiteral("qrcode"), new QRCodeProvider());
    const QString encrypted = QStringLiteral("image://encrypted/") + pageSource(photoFile);
    const QString thumbnail = QStringLiteral("image://thumbnail/") + pageSource(photoFile);
    const auto effect = [](const QString& name, const QString& source, const QString& extra) {
        return QStringLiteral("image://effect/%1?source=%2%3")
            .arg(name, QString::fromLatin1(QUrl::toPercentEncoding(source)), extra);
    };
    const QStringList urls = {
        encrypted,
        thumbnail,
        effect("ColorOverlay", thumbnail, "&color=transparent"),
        effect("RoundMask", encrypted, QString()),
        effect("ColorOverlay", thumbnail, "&color=red&grayscale=true"),
        QStringLiteral("image://qrcode/") + QString::fromLatin1(kQrText),
    };
    view.rootContext()->setContextProperty(QStringLiteral("pictureUrls"), urls);
    const QString page = folder.filePath(QStringLiteral("Pictures.qml"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick 2.15\n"
               "Rectangle {\n"
               "  width: 660; height: 120; color: \"white\"\n"
               "  Row { x: 5; y: 10; spacing: 10\n"
               "    Repeater { model: pictureUrls\n"
               "      Image { objectName: \"picture\" + index; width: 100; height: 100\n"
               "              sourceSize.width: 100; sourceSize.height: 100\n"
               "              asynchronous: true; cache: false; source: modelData } } } }\n");
    file.close();
    view.setSource(QUrl::fromLocalFile(page));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 10000));

    for (int i = 0; i < urls.size(); ++i) {
        QQuickItem* image = pictureItem(view.rootObject(), QStringLiteral("picture%1").arg(i));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([image] { return image->property("status").toInt() != 2; }, 10000)) << i;
        EXPECT_EQ(image->property("status").toInt(), 1) << urls.at(i).toStdString();
    }
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.update();
    ASSERT_TRUE(swapped.wait(10000));
    const QImage shot = view.grabWindow();
    EXPECT_TRUE(CScreenshot::requireContent(shot));
    CScreenshot::save(shot, QStringLiteral("providers"));

    // The centre of each picture: the photo's green, the grey of red, and
    // the white around the round mask's corner.
    const auto centre = [&shot](int index) { return shot.pixel(5 + index * 110 + 50, 60); };
    for (int index : {0, 1, 2, 3})
        EXPECT_GT(qGreen(centre(index)), 120) << index;
    const QRgb grey = centre(4);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
    EXPECT_EQ(shot.pixel(5 + 3 * 110 + 1, 11), qRgb(255, 255, 255));
}
