// Whether a name may be given to a new file or folder, or to one that is
// renamed, inside a folder of a Space. The checks run in a fixed order
// (empty, portable name rules, length, file-name filter, disk, database)
// and the first that fails leaves its error code; the result is the
// three-valued answer input validators use directly: 0 valid, 1 not yet
// valid (typing more may help), 2 invalid. GUI validators derive from the
// core and replace single steps; the local API and the file list model use
// the static isValid().
//
// A core has no lock: one thread configures it and then validates with it.
#pragma once

#include "db/CDBFile.h"
#include "misc/CPath.h"

#include <QFlags>
#include <QList>
#include <QString>

class CFileNameValidatorCore
{
public:
    enum ValidateOption {
        VO_FileName = 0x01,          // portable file-name rules
        VO_Length = 0x02,            // folder plus name not too long
        VO_FSFilter = 0x04,          // not excluded by the file-name filter
        VO_ExistsInFS = 0x10,        // no entry of that name on disk, any case
        VO_ExistsInFSCaseSensitive = 0x20,  // on disk; both existence tests compare exact case
        VO_ExistsInDB = 0x40,        // no entry of that name in the database
        VO_ExistsInDBAlso = 0x80     // the same as VO_ExistsInDB
    };
    Q_DECLARE_FLAGS(ValidateOptions, ValidateOption)

    enum Error {
        E_None = 0,
        E_Empty = 1,
        E_Invalid = 2,
        E_Filtered = 3,
        E_TooLong = 4,
        E_DirExistsInFS = 5,
        E_FileExistsInFS = 6,
        E_DirExistsInDB = 7,
        E_FileExistsInDB = 8
    };

    enum Result { R_Valid = 0, R_NotYetValid = 1, R_Invalid = 2 };

    // An empty option set means VO_FileName.
    CFileNameValidatorCore(bool lengthFlag, ValidateOptions options);
    virtual ~CFileNameValidatorCore();

    // An empty folder means the root "/".
    void setPath(const CPath& folder, bool inTrash);
    // Looks the Space's root folder up once; 0 leaves the root empty.
    void setSpaceID(quint32 spaceID);
    void setName(const QString& name) { m_Name = name; }

    int validateImpl(QString& name, int& position) const;
    Error getError() const { return m_Error; }
    ValidateOptions getOptions() const { return m_Options; }

    virtual bool existsInFS(const QString& name, Qt::CaseSensitivity cs) const;
    virtual bool existsInDB(const QString& name, Qt::CaseSensitivity cs) const;
    virtual bool isFiltered(const QString& name) const;
    virtual int validateFileName(QString& name, int& position) const;
    virtual int validateLength(QString& name, int& position) const;
    virtual int validateFSFilter(QString& name, int& position) const;
    virtual int validateExistsInFS(QString& name, int& position) const;
    virtual int validateExistsInDB(QString& name, int& position) const;

    QList<CDBFile> getDBEntries(const QString& name, Qt::CaseSensitivity cs) const;

    static QString errorToString(Error error);
    static bool isValid(const QString& name, bool lengthFlag, ValidateOptions options, const CPath& folder,
                        bool inTrash, quint32 spaceID, Error* error);

protected:
    Qt::CaseSensitivity existsCase() const;
    CPath pathAndName(const QString& name) const;

    bool m_LengthFlag;
    bool m_InTrash = false;
    quint32 m_SpaceID = 0;
    CPath m_Path;
    QString m_Name;
    CPath m_SpaceRoot;
    ValidateOptions m_Options;
    // The validations are const for the validator framework and still tell
    // what failed last.
    mutable Error m_Error = E_None;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CFileNameValidatorCore::ValidateOptions)
