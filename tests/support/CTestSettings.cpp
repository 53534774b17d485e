#include "support/CTestSettings.h"

#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "support/CTestSigning.h"

#include <QFile>

CTestSettings::CTestSettings()
{
    CSettings::instance()->overrideResourcePath(CPath(m_Program.path()));
}

CTestSettings::~CTestSettings()
{
    CSettings* settings = CSettings::instance();
    settings->saved()->setFile(CPath());
    settings->overrideResourcePath(CPath());
    settings->init();
}

bool CTestSettings::writeProgramFile(const QString& name, const QByteArray& bytes) const
{
    QFile f(m_Program.path() + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool CTestSettings::writeDistributor(const QByteArray& text, const QString& name) const
{
    const QByteArray signedText = CTestSigning::signedText(text);
    return !signedText.isEmpty() && writeProgramFile(name, signedText);
}

CSettings* CTestSettings::load(const QStringList& args)
{
    CSettings* settings = CSettings::instance();
    settings->initSettings(args + QStringList{QStringLiteral("--ini-file=") + iniFile()});
    return settings;
}
