// The settings store loaded as at start-up, but from a throw-away world: a
// temporary home folder, a program folder of its own (where a distributor
// file may be placed) and a program INI file inside the home folder instead
// of /etc. When it goes, the store is back at its defaults without a file.
#pragma once

#include "support/CTestHome.h"

#include <QStringList>
#include <QTemporaryDir>

class CSettings;

class CTestSettings
{
public:
    CTestSettings();
    ~CTestSettings();

    CTestHome& home() { return m_Home; }
    const CTestHome& home() const { return m_Home; }
    // Where "@resource_path" points: the distributor file, INSTALLTYPE and
    // .install.ini lie here.
    QString programFolder() const { return m_Program.path(); }
    bool writeProgramFile(const QString& name, const QByteArray& bytes) const;
    // A distributor file signed with the test key, which test programs trust.
    bool writeDistributor(const QByteArray& text, const QString& name = QStringLiteral("DISTRIBUTOR")) const;
    // The program's INI file (the default lies in /etc).
    QString iniFile() const { return m_Home.filePath(QStringLiteral("keldarine.ini")); }
    // The user's settings file at its default place.
    QString settingsFile() const { return m_Home.filePath(QStringLiteral(".moravelle/keldarine.settings")); }

    // initSettings with the arguments (and the INI file argument after them).
    CSettings* load(const QStringList& args = QStringList());

private:
    CTestHome m_Home;
    QTemporaryDir m_Program;
};
