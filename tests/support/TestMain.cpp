// Entry point of every test program: one application object for the event
// loop and a throw-away home folder, so no test reads or writes the real one.
// Started as a helper process (TestHelperProcess.h) it runs that helper instead,
// in the environment (home included) of the test that started it.
#include "TestHelperProcess.h"
#include "cryptography/CSAES.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The random source refuses to serve before it is seeded, as at boot.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                            static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));

    bool helper = false;
    const int helperResult = runRequestedTestHelper(argc, argv, &helper);
    if (helper)
        return helperResult;

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
