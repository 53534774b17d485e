#include "gui/CFileRenameValidator.h"

#include "fs/CFileInfo.h"

#include <QDir>

CFileRenameValidator::CFileRenameValidator(bool lengthFlag, CFileNameValidatorCore::ValidateOptions options,
                                           QObject* parent)
    : QValidator(parent), CFileNameValidatorCore(lengthFlag, options)
{
}

CFileRenameValidator::~CFileRenameValidator() = default;

QValidator::State CFileRenameValidator::validate(QString& name, int& position) const
{
    // The core counts the other way round: 0 valid, 2 invalid.
    switch (validateImpl(name, position)) {
    case R_Valid:
        return Acceptable;
    case R_NotYetValid:
        return Intermediate;
    default:
        return Invalid;
    }
}

bool CFileRenameValidator::existsInFS(const QString& name, Qt::CaseSensitivity cs) const
{
    // A name that cannot be the entry's own is checked as for a new entry.
    if (m_Name.isEmpty() || QString::compare(name, m_Name, cs) != 0)
        return CFileNameValidatorCore::existsInFS(name, cs);
    if (m_InTrash)
        return false;
    // The entry itself is on disk under its current name; only another one
    // of that name (in any case, unless asked for exact case) clashes.
    bool ok = false;
    const QList<CFileInfo> found = CFileInfo::getInfosByName(
        pathAndName(name), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, ok);
    for (const CFileInfo& entry : found) {
        const QString entryName = entry.fileName();
        if (entryName == m_Name || QString::compare(entryName, name, cs) != 0)
            continue;
        m_Error = entry.isDir() ? E_DirExistsInFS : E_FileExistsInFS;
        return true;
    }
    return false;
}

bool CFileRenameValidator::existsInDB(const QString& name, Qt::CaseSensitivity cs) const
{
    for (const CDBFile& entry : getDBEntries(name, cs)) {
        if (!m_Name.isEmpty() && entry.getName() == m_Name)
            continue;
        m_Error = entry.isDirectory() ? E_DirExistsInDB : E_FileExistsInDB;
        return true;
    }
    return false;
}
