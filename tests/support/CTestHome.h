// A throw-away home folder for one test: HOME points into a fresh temporary
// folder (and XDG_RUNTIME_DIR is cleared) while the object lives; both are
// put back when it goes. Files are addressed relative to the home folder.
#pragma once

#include "misc/CPath.h"
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

inline void PrintTo(const CPath& p, std::ostream* os)
{
    *os << "CPath(" << p.absolutePathAndName().toStdString() << ')';
}

class CTestHome
{
public:
    CTestHome();
    ~CTestHome();
    CTestHome(const CTestHome&) = delete;
    CTestHome& operator=(const CTestHome&) = delete;

    QString path() const;
    // The absolute path of a file or folder below the home folder.
    QString filePath(const QString& relative) const;
    CPath cpath(const QString& relative = QString()) const;
    // Writes the bytes, creating missing parent folders.
    bool writeFile(const QString& relative, const QByteArray& bytes) const;
    QByteArray readFile(const QString& relative) const;
    bool exists(const QString& relative) const;
    bool mkdir(const QString& relative) const;

private:
    QTemporaryDir m_Dir;
    QByteArray m_OldHome;
    QByteArray m_OldRuntime;
    bool m_HadRuntime;
};

// Sets an environment variable while it lives.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const QByteArray& value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    QByteArray m_Name;
    QByteArray m_Old;
    bool m_Had;
};
