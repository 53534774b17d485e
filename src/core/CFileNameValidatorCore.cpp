#include "core/CFileNameValidatorCore.h"

#include "core/CSpaceManager.h"
#include "db/CDBNameVariants.h"
#include "db/CDBFlags.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <QCoreApplication>

CFileNameValidatorCore::CFileNameValidatorCore(bool lengthFlag, ValidateOptions options)
    : m_LengthFlag(lengthFlag)
    , m_Path(QStringLiteral("/"))
    , m_Options(options ? options : ValidateOptions(VO_FileName))
{
}

CFileNameValidatorCore::~CFileNameValidatorCore() = default;

void CFileNameValidatorCore::setPath(const CPath& folder, bool inTrash)
{
    m_Path = folder.isEmpty() ? CPath(QStringLiteral("/")) : folder;
    m_InTrash = inTrash;
}

void CFileNameValidatorCore::setSpaceID(quint32 spaceID)
{
    m_SpaceID = spaceID;
    m_SpaceRoot = CPath();
    if (spaceID == 0)
        return;
    if (CSpaceManager* manager = CKernel::sSpaceManager())
        m_SpaceRoot = manager->getSpaceRoot(spaceID);
}

Qt::CaseSensitivity CFileNameValidatorCore::existsCase() const
{
    return m_Options.testFlag(VO_ExistsInFSCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

CPath CFileNameValidatorCore::pathAndName(const QString& name) const
{
    CPath full(m_Path);
    full.append(CPath(name));
    return full;
}

int CFileNameValidatorCore::validateImpl(QString& name, int& position) const
{
    if (name.isEmpty()) {
        m_Error = E_Empty;
        return R_NotYetValid;
    }
    // Cheap tests first; the database is asked last.
    int result = validateFileName(name, position);
    if (result == R_Valid)
        result = validateLength(name, position);
    if (result == R_Valid)
        result = validateFSFilter(name, position);
    if (result == R_Valid)
        result = validateExistsInFS(name, position);
    if (result == R_Valid)
        result = validateExistsInDB(name, position);
    if (result == R_Valid)
        m_Error = E_None;
    return result;
}

int CFileNameValidatorCore::validateFileName(QString& name, int&) const
{
    if (m_Options.testFlag(VO_FileName) && CPath::isFileNameInvalid(name, true)) {
        m_Error = E_Invalid;
        return R_NotYetValid;
    }
    return R_Valid;
}

int CFileNameValidatorCore::validateLength(QString& name, int&) const
{
    if (m_Options.testFlag(VO_Length) && pathAndName(name).isTooLong(m_LengthFlag)) {
        m_Error = E_TooLong;
        return R_Invalid;
    }
    return R_Valid;
}

int CFileNameValidatorCore::validateFSFilter(QString& name, int&) const
{
    if (m_Options.testFlag(VO_FSFilter) && isFiltered(name))
        return R_NotYetValid;
    return R_Valid;
}

int CFileNameValidatorCore::validateExistsInFS(QString& name, int&) const
{
    if ((m_Options & (VO_ExistsInFS | VO_ExistsInFSCaseSensitive)) && !m_InTrash && existsInFS(name, existsCase()))
        return R_NotYetValid;
    return R_Valid;
}

int CFileNameValidatorCore::validateExistsInDB(QString& name, int&) const
{
    if ((m_Options & (VO_ExistsInDB | VO_ExistsInDBAlso)) && existsInDB(name, existsCase()))
        return R_NotYetValid;
    return R_Valid;
}

bool CFileNameValidatorCore::existsInFS(const QString& name, Qt::CaseSensitivity cs) const
{
    // Trashed entries live only in the database.
    if (m_InTrash)
        return false;
    CFileInfo info(pathAndName(name), false);
    if (cs == Qt::CaseSensitive) {
        if (!info.exists(cs))
            return false;
        m_Error = info.isDir() ? E_DirExistsInFS : E_FileExistsInFS;
        return true;
    }
    if (info.exists()) {
        m_Error = info.isDir() ? E_DirExistsInFS : E_FileExistsInFS;
        return true;
    }
    // On a case-sensitive volume an entry spelled in another case collides on
    // the volumes of other members; what it is, the spelled path cannot tell,
    // so it is taken from the entry the folder's listing holds.
    bool ok = false;
    const QList<CFileInfo> found = CFileInfo::getInfosByName(
        pathAndName(name), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, ok);
    if (found.isEmpty())
        return false;
    m_Error = found.first().isDir() ? E_DirExistsInFS : E_FileExistsInFS;
    return true;
}

bool CFileNameValidatorCore::existsInDB(const QString& name, Qt::CaseSensitivity cs) const
{
    const QList<CDBFile> entries = getDBEntries(name, cs);
    if (entries.isEmpty())
        return false;
    m_Error = entries.first().isDirectory() ? E_DirExistsInDB : E_FileExistsInDB;
    return true;
}

QList<CDBFile> CFileNameValidatorCore::getDBEntries(const QString& name, Qt::CaseSensitivity cs) const
{
    if (m_SpaceID == 0 || m_SpaceRoot.isEmpty())
        return QList<CDBFile>();
    const QString folder = m_Path.relativeTo(m_SpaceRoot, Qt::CaseSensitive)
                               .absoluteTo(CPath(QStringLiteral("/")))
                               .dbPathAndName();
    const CDBFileFlag::Filter filter = m_InTrash ? CDBFileFlag::FF_VisibleTrashed : CDBFileFlag::FF_VisibleNotTrashed;

    bool ok = true;
    QList<CDBFile> result;
    if (cs == Qt::CaseSensitive) {
        result = CDBFile::getEntries(m_SpaceID, folder, name, filter, &ok);
    } else {
        // The spellings of the name in other letter case are sought in the
        // folder's index, folded as QString::compare folds (umlauts, Greek,
        // the Kelvin sign, letters beyond the BMP): a few seeks, where a
        // listing of the folder made an import into one folder grow with the
        // square of its size.
        result = CDBNameVariants::listEntries(m_SpaceID, folder, QString(), filter, name, CDBNameVariants::NF_Unicode,
                                              &ok);
    }
    if (!ok) {
        KL_ASSERT(ok);
        return QList<CDBFile>();
    }
    return result;
}

bool CFileNameValidatorCore::isFiltered(const QString& name) const
{
    CFSFilter* filter = CKernel::sFsFilter();
    if (!filter) {
        KL_ASSERT(filter);
        return false;
    }
    const CPath pathAndName = this->pathAndName(name);
    if (!pathAndName.isSubPath(m_SpaceRoot, Qt::CaseInsensitive)) {
        KL_ASSERT(pathAndName.isSubPath(m_SpaceRoot));
        return false;
    }
    const CPath inSpace = pathAndName.relativeTo(m_SpaceRoot, Qt::CaseInsensitive).absoluteTo(CPath(QStringLiteral("/")));
    if (!filter->isFiltered(inSpace))
        return false;
    m_Error = E_Filtered;
    return true;
}

QString CFileNameValidatorCore::errorToString(Error error)
{
    // Any stored number may come here, so switch on the number itself.
    switch (int(error)) {
    case E_None:
        return QString();
    case E_Empty:
        return QCoreApplication::translate("CFileNameValidator", "Filename is empty.");
    case E_Invalid:
        return QCoreApplication::translate("CFileNameValidator", "Filename is invalid.");
    case E_Filtered:
        return QCoreApplication::translate("CFileNameValidator", "Filename is filtered.");
    case E_TooLong:
        return QCoreApplication::translate("CFileNameValidator", "Filename/Path too long.");
    case E_DirExistsInFS:
    case E_DirExistsInDB:
        return QCoreApplication::translate("CFileNameValidator", "Directory already exists.");
    case E_FileExistsInFS:
    case E_FileExistsInDB:
        return QCoreApplication::translate("CFileNameValidator", "File already exists.");
    }
    return QCoreApplication::translate("CFileNameValidator", "Unknown Error.");
}

bool CFileNameValidatorCore::isValid(const QString& name, bool lengthFlag, ValidateOptions options,
                                     const CPath& folder, bool inTrash, quint32 spaceID, Error* error)
{
    if (error)
        *error = E_None;
    CFileNameValidatorCore core(lengthFlag, options);
    core.setPath(folder, inTrash);
    core.setSpaceID(spaceID);
    QString text = name;
    int position = 0;
    if (core.validateImpl(text, position) == R_Valid)
        return true;
    if (error)
        *error = core.getError();
    return false;
}
