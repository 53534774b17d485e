#include "fs/CFile.h"

#include <QFileInfo>

#include <cstdio>

CFile::CFile(const CPath& path)
    : QFile(path.absolutePathAndName(false, false))
    , m_Path(path)
{
}

CFile::~CFile()
{
    close();
}

bool CFile::exists() const
{
    return exists(m_Path);
}

bool CFile::remove()
{
    return QFile::remove();
}

bool CFile::exists(const CPath& path)
{
    if (path.isEmpty())
        return false;
    // A dangling symbolic link is an entry too.
    const QFileInfo info(path.absolutePathAndName(false, false));
    return info.exists() || info.isSymLink();
}

bool CFile::remove(const CPath& path)
{
    if (path.isEmpty())
        return false;
    return QFile::remove(path.absolutePathAndName(false, false));
}

bool CFile::rename(const CPath& from, const CPath& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    return ::rename(from.toEncodedPathAndName().constData(), to.toEncodedPathAndName().constData()) == 0;
}
