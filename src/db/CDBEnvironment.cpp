#include "db/CDBEnvironment.h"

#include <QDir>
#include <QRegularExpression>
#include <QVector>

#include <atomic>

// Interim values until the settings and the task gate take over: the data
// folder is "~/.moravelle" as the settings resolve it by default, the
// recovery switch and the application state live in this process only.
namespace {

std::atomic<int> s_ApplicationState{0};
std::atomic<bool> s_PerformRecovery{false};

QString dataPath()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.moravelle"));
}

struct VersionParts {
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;
    bool ok = false;
};

int leadingNumber(const QString& text, bool* ok)
{
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch m = digits.match(text);
    *ok = m.hasMatch();
    return *ok ? m.captured(1).toInt() : 0;
}

VersionParts readVersion(const QString& text)
{
    VersionParts v;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3 && parts.size() != 4)
        return v;
    QVector<int> numbers;
    for (const QString& p : parts) {
        bool ok = false;
        numbers.append(leadingNumber(p, &ok));
        if (!ok)
            return v;
    }
    v.major = numbers[0];
    v.minor = numbers[1];
    if (numbers.size() == 4) {
        v.patch = numbers[2];
        v.build = numbers[3];
    } else {
        v.build = numbers[2];
    }
    v.ok = true;
    return v;
}

VersionParts ownVersion()
{
    VersionParts v;
    v.major = KL_VERSION_MAJOR;
    v.minor = KL_VERSION_MINOR;
    v.patch = KL_VERSION_PATCH;
    v.build = 2441;
    v.ok = true;
    return v;
}

VersionParts readOrOwn(const QString& text)
{
    const VersionParts v = readVersion(text);
    return v.ok ? v : ownVersion();
}

} // namespace

namespace CDBEnvironment {

QString sqliteFileName() { return QStringLiteral("keldarine.sqlite"); }
QString dataBaseName() { return dataPath() + QLatin1Char('/') + sqliteFileName(); }
QString sqlTempFolder() { return dataPath() + QStringLiteral("/sqltemp"); }
QString connectOptions()
{
    return QStringLiteral("QSQLITE_OPEN_NOMUTEX;QSQLITE_TEMP_DIRECTORY=%1").arg(QDir::toNativeSeparators(sqlTempFolder()));
}
QString hostName() { return QString(); }
QString userName() { return QString(); }
QString password() { return QString(); }
int port() { return 0; }

bool performRecovery() { return s_PerformRecovery.load(); }
void setPerformRecovery(bool on) { s_PerformRecovery.store(on); }
void clearPerformRecovery() { s_PerformRecovery.store(false); }

int applicationState() { return s_ApplicationState.load(std::memory_order_relaxed); }
void setApplicationState(int state) { s_ApplicationState.store(state); }

QString kernelVersionText()
{
    const VersionParts v = ownVersion();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build, 3, 10, QLatin1Char('0'));
}

int kernelMajorNo(const QString& versionText) { return readOrOwn(versionText).major; }

bool kernelVersionLess(const QString& a, const QString& b)
{
    const VersionParts x = readOrOwn(a);
    const VersionParts y = readOrOwn(b);
    if (x.major != y.major)
        return x.major < y.major;
    if (x.minor != y.minor)
        return x.minor < y.minor;
    if (x.patch != y.patch)
        return x.patch < y.patch;
    return x.build < y.build;
}

} // namespace CDBEnvironment
