// The window's thumbnails through the image providers against a plain
// QImageReader. 200 JPEG files of 4000 x 3000 pixels are shown at 100 x 100
// as the folder grid shows them: "image://thumbnail/..." inside
// "effect/ColorOverlay" with the colour "transparent". The plain side opens
// a QImageReader on each file with the same scaled size and clip rectangle.
// The same provider request is then timed on copies of the files that are
// encrypted at rest, against the plain originals.
//
// "--smoke" runs each case once on 4 files of 800 x 600.
#include "CBenchSupport.h"

#include "cryptography/CEncryptedFile.h"
#include "gui/CEffectImageProvider.h"
#include "gui/CThumbnailProvider.h"
#include "kernel/CSettings.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QUrl>

#include <cstdio>

namespace {

int s_Files = 200;
QSize s_PictureSize(4000, 3000);
const QSize kShown(100, 100);
QStringList s_Plain;
QStringList s_Encrypted;
QQmlEngine* s_Engine = nullptr;
int s_Wrong = 0;

QByteArray benchJpeg(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int band = 0; band < 16; ++band)
        painter.fillRect(band * size.width() / 16, 0, size.width() / 16 + 1, size.height(),
                         QColor::fromHsv(band * 22, 200, 60 + band * 12));
    painter.setPen(QPen(Qt::white, 9));
    for (int line = 0; line < size.height(); line += 97)
        painter.drawLine(0, line, size.width(), size.height() - line);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QString overlayOfThumbnail(const QString& path)
{
    const QString thumbnail = QStringLiteral("image://thumbnail/?source=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(QUrl::fromLocalFile(path).toString()));
    return QStringLiteral("ColorOverlay?source=") + QString::fromLatin1(QUrl::toPercentEncoding(thumbnail)) +
           QStringLiteral("&color=transparent");
}

void runProviders(benchmark::State& state, const QStringList& files)
{
    CEffectImageProvider provider(s_Engine);
    QStringList ids;
    for (const QString& file : files)
        ids.append(overlayOfThumbnail(file));
    for (auto _ : state) {
        for (const QString& id : ids) {
            const QImage image = provider.requestImage(id, nullptr, kShown);
            if (image.size() != kShown)
                ++s_Wrong;
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void BM_Providers(benchmark::State& state)
{
    runProviders(state, s_Plain);
}

void BM_ProvidersEncrypted(benchmark::State& state)
{
    runProviders(state, s_Encrypted);
}

void BM_ImageReader(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& file : s_Plain) {
            QImageReader reader(file);
            const QSize scaled = reader.size().scaled(kShown, Qt::KeepAspectRatioByExpanding);
            reader.setScaledSize(scaled);
            reader.setScaledClipRect(QRect(qRound((scaled.width() - kShown.width()) / 2.0),
                                           qRound((scaled.height() - kShown.height()) / 2.0), kShown.width(),
                                           kShown.height()));
            const QImage image = reader.read();
            if (image.size() != kShown)
                ++s_Wrong;
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_Files = 4;
        s_PictureSize = QSize(800, 600);
    }

    CTestSettings world;
    world.load();
    CTestSuperPin pin;
    if (!pin.unlock()) {
        std::fprintf(stderr, "could not unlock the installation\n");
        return 1;
    }
    QTemporaryDir folder;
    const CPath area = CSettings::instance()->profilePicturePath(true);
    const QByteArray jpeg = benchJpeg(s_PictureSize);
    for (int i = 0; i < s_Files; ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QFile plain(folder.filePath(name));
        CEncryptedFile encrypted(QDir(area.absolutePathAndName(false, false)).filePath(name));
        if (!plain.open(QIODevice::WriteOnly) || plain.write(jpeg) != jpeg.size() ||
            !encrypted.open(QIODevice::WriteOnly) || encrypted.write(jpeg) != jpeg.size()) {
            std::fprintf(stderr, "could not write the pictures\n");
            return 1;
        }
        plain.close();
        encrypted.close();
        s_Plain.append(plain.fileName());
        s_Encrypted.append(encrypted.fileName());
    }
    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("thumbnail"), new CThumbnailProvider());
    s_Engine = &engine;

    for (auto entry : {std::make_pair("BM_ImageReader", BM_ImageReader), std::make_pair("BM_Providers", BM_Providers),
                       std::make_pair("BM_ProvidersEncrypted", BM_ProvidersEncrypted)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke)
            bench->Iterations(1);
    }
    if (!program.initialize())
        return 1;
    CTimedConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double reader = reporter.seconds("BM_ImageReader");
    const double providers = reporter.seconds("BM_Providers");
    const double encrypted = reporter.seconds("BM_ProvidersEncrypted");
    std::printf("%d files of %dx%d at 100x100: reader %.1f ms, providers %.1f ms, ratio %.2f (goal <= 1.2)\n", s_Files,
                s_PictureSize.width(), s_PictureSize.height(), reader * 1e3, providers * 1e3,
                reader > 0 ? providers / reader : 0.0);
    std::printf("encrypted at rest: providers %.1f ms, ratio %.2f to the plain originals' providers, %.2f to the "
                "reader\n",
                encrypted * 1e3, providers > 0 ? encrypted / providers : 0.0, reader > 0 ? encrypted / reader : 0.0);
    if (s_Wrong != 0) {
        std::fprintf(stderr, "%d pictures came out at another size\n", s_Wrong);
        return 1;
    }
    return 0;
}
