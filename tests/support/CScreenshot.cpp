#include "CScreenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString safeName(QString text)
{
    for (QChar& c : text) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return text;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString CScreenshot::pathFor(const QString& name)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString test = QStringLiteral("no-test");
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    const QString folder = QStringLiteral(KL_GUI_SHOTS_DIR "/%1/%2").arg(safeName(program), safeName(test));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + safeName(name) + QStringLiteral(".png");
}

QString CScreenshot::save(const QImage& image, const QString& name, QString* error)
{
    const QString path = pathFor(name);
    if (image.isNull()) {
        setError(error, QStringLiteral("no picture to save as %1").arg(path));
        return {};
    }
    if (!image.save(path, "PNG")) {
        setError(error, QStringLiteral("cannot write %1").arg(path));
        return {};
    }
    return path;
}

QString CScreenshot::saveWindow(quintptr id, const QString& name, QImage* image, QString* error)
{
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (import.isEmpty()) {
        setError(error, QStringLiteral("import is not installed (package imagemagick)"));
        return {};
    }
    const QString path = pathFor(name);
    QProcess process;
    process.start(import, {QStringLiteral("-window"), id ? QString::number(id) : QStringLiteral("root"), path});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        setError(error, QStringLiteral("import failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError())));
        return {};
    }
    if (image && !image->load(path)) {
        setError(error, QStringLiteral("cannot read back %1").arg(path));
        return {};
    }
    return path;
}

QString CScreenshot::saveRoot(const QString& name, QImage* image, QString* error)
{
    return saveWindow(0, name, image, error);
}

::testing::AssertionResult CScreenshot::requireContent(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return ::testing::AssertionFailure() << "the picture is empty";
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the picture of " << pixels.width() << "x" << pixels.height()
                                         << " is one flat colour #"
                                         << QString::number(first, 16).rightJustified(8, QLatin1Char('0')).toStdString();
}
