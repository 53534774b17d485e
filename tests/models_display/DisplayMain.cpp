// Entry point of the display tests: a private X server (Xvfb) for real
// windows, then the usual throw-away home and GoogleTest. Without Xvfb the
// tests skip with a message.
#include "DisplayServer.h"

#include "core/CNetworkState.h"
#include "cryptography/CSAES.h"
#include "models/CAbstractListModel.h"
#include "models/CModelDataFetcherController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString g_DisplayMissing;

}  // namespace

QString displayServerMissing()
{
    return g_DisplayMissing;
}

int main(int argc, char** argv)
{
    // libxkbcommon reads the X server's key names with strndup() beyond
    // their end; AddressSanitizer's strict string checks report that
    // inside the X connection. The program runs once more without them
    // (every other check stays on).
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (asan.contains("strict_string_checks=1")) {
        QByteArray relaxed = asan;
        relaxed.replace("strict_string_checks=1", "strict_string_checks=0");
        qputenv("ASAN_OPTIONS", relaxed);
        execv("/proc/self/exe", argv);
        return 3;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                            static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());

    // Xvfb tells the display it took on the descriptor given: its stdout.
    QProcess xvfb;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        g_DisplayMissing = QStringLiteral("Xvfb is not installed (package xvfb): no display to draw on");
    } else {
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        QByteArray display;
        if (xvfb.waitForStarted(10000)) {
            while (!display.contains('\n') && xvfb.waitForReadyRead(10000))
                display += xvfb.readAllStandardOutput();
        }
        display = display.trimmed();
        if (display.isEmpty()) {
            g_DisplayMissing = QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(xvfb.readAllStandardError()));
        } else {
            qputenv("DISPLAY", ":" + display);
            qputenv("QT_QPA_PLATFORM", "xcb");
            // Xvfb has no GPU: Qt Quick's software renderer draws, as the
            // program's OpenGL fall-back does, and no GL driver is loaded.
            qputenv("QT_QUICK_BACKEND", "software");
        }
    }

    int result = 0;
    {
        // A widget application, so that the save dialog's test can open
        // Qt's own dialog; the QML windows draw as under a GUI application.
        QApplication app(argc, argv);
        // As the program does before its first list model.
        CModelDataFetcherController::registerMetaTypes();
        qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
        CNetworkState::instance();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        CModelDataFetcherController::destroy();
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
    }
    return result;
}
