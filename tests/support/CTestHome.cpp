#include "support/CTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CTestHome::CTestHome()
    : m_OldHome(qgetenv("HOME"))
    , m_OldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    , m_HadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    qputenv("HOME", m_Dir.path().toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR");
}

CTestHome::~CTestHome()
{
    qputenv("HOME", m_OldHome);
    if (m_HadRuntime)
        qputenv("XDG_RUNTIME_DIR", m_OldRuntime);
}

QString CTestHome::path() const
{
    return m_Dir.path();
}

QString CTestHome::filePath(const QString& relative) const
{
    return relative.isEmpty() ? m_Dir.path() : m_Dir.path() + QLatin1Char('/') + relative;
}

CPath CTestHome::cpath(const QString& relative) const
{
    return CPath(filePath(relative));
}

bool CTestHome::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString file = filePath(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray CTestHome::readFile(const QString& relative) const
{
    QFile f(filePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool CTestHome::exists(const QString& relative) const
{
    return QFileInfo::exists(filePath(relative));
}

bool CTestHome::mkdir(const QString& relative) const
{
    return QDir().mkpath(filePath(relative));
}

CScopedEnv::CScopedEnv(const char* name, const QByteArray& value)
    : m_Name(name)
    , m_Old(qgetenv(name))
    , m_Had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

CScopedEnv::~CScopedEnv()
{
    if (m_Had)
        qputenv(m_Name.constData(), m_Old);
    else
        qunsetenv(m_Name.constData());
}
