#include "gui/CFileRenameValidator.h"

#include "fs/CFileInfo.h"

#include <QDir>

CFileRenameValidator::CFileRenameValidator(bool isDirectory, CFileNameValidatorCore::ValidateOptions options,
                                           QObject* parent)
    : CFileNameValidator(isDirectory, options, parent)
{
}

CFileRenameValidator::~CFileRenameValidator() = default;

int CFileRenameValidator::validateExistsInFS(QString& name, int&) const
{
    if (!(m_Options & (VO_ExistsInFS | VO_ExistsInFSCaseSensitive)) || m_InTrash)
        return R_Valid;
    if (!m_Name.isEmpty() && name == m_Name)
        return R_Valid;
    // Every entry that answers to the name, in the case the options ask for;
    // on a case-sensitive volume one in another case still clashes on the
    // volumes of other members.
    bool ok = false;
    const Qt::CaseSensitivity cs = existsCase();
    const QList<CFileInfo> found = CFileInfo::getInfosByName(
        pathAndName(name), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, ok);
    for (const CFileInfo& entry : found) {
        const QString entryName = entry.fileName();
        if (QString::compare(entryName, name, cs) != 0 || isItself(entryName))
            continue;
        m_Error = entry.isDir() ? E_DirExistsInFS : E_FileExistsInFS;
        return R_NotYetValid;
    }
    return R_Valid;
}

int CFileRenameValidator::validateExistsInDB(QString& name, int&) const
{
    if (!(m_Options & (VO_ExistsInDB | VO_ExistsInDBAlso)))
        return R_Valid;
    // Names in the database clash whatever their case: the Space's members
    // may sit on volumes that ignore it.
    const QList<CDBFile> entries = getDBEntries(name, Qt::CaseInsensitive);
    for (const CDBFile& entry : entries) {
        if (isItself(entry.getName()))
            continue;
        m_Error = entry.isDirectory() ? E_DirExistsInDB : E_FileExistsInDB;
        return R_NotYetValid;
    }
    return R_Valid;
}
