// Decides whether a local folder may hold a Space, the default folder of
// Spaces, the folder of virtual Spaces or the program's data. A caller
// builds a validator for one path, runs one entry operation and, when it
// fails, shows getErrorMsg(). Each entry operation is a fixed sequence of
// checks; the first that fails leaves its code and message, so the message
// names the first problem found. A validator is cheap: build one per
// question, it keeps its first error for good.
#pragma once

#include "kernel/CSetting.h"
#include "misc/CPath.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>

class CPathValidator : public QObject
{
    Q_OBJECT

public:
    struct Error
    {
        int code = 0;
        QString message;
    };

    // Which relations between the candidate and another path conflict.
    enum ECompareToOtherEnum {
        CTO_Name = 1,      // same name as another Space
        CTO_Contains = 2,  // the other path lies at or below the candidate
        CTO_Inside = 4,    // the candidate lies at or below the other path
        CTO_Equal = 8,     // the same text, ignoring case
    };
    Q_DECLARE_FLAGS(CompareToOther, ECompareToOtherEnum)

    enum EExpectedPathState { EPS_NotExistingOrEmpty = 0, EPS_ExistingDirectory = 1, EPS_Any = 2 };

    CPathValidator(const CPath& path, bool isVirtual);
    // The candidate is base/name; an empty name gives an empty candidate.
    CPathValidator(const CPath& base, const QString& name, bool isVirtual);

    // ---- Entry operations
    bool checkCreateNewSpace();
    bool checkAcceptInvitation();
    bool checkConvertToSpace();
    bool checkRelinkSpace(quint32 spaceID);
    bool checkRestoreSpace(quint32 spaceID);
    bool checkValidSpaceFolder(EExpectedPathState state, CompareToOther flags, quint32 spaceID);
    bool checkSpacesPath(const QList<CSetting::ID>& excluded, bool mustExist);
    bool checkDataDir();

    // ---- Individual checks
    bool checkName();
    bool checkNameLength();
    bool checkPathLength();
    bool checkLength();
    bool checkSomeKLInternalPathes(CompareToOther flags, const QList<CSetting::ID>& excluded);
    bool checkPathAndNameForSpaces(quint32 spaceID, CompareToOther flags);
    bool comparePaths(const CPath& other, CompareToOther flags, const Error& equalError, const Error& insideError,
                      const Error& containsError);
    // The same by the device and inode of the folders on both paths.
    bool compareFolders(const CPath& other, CompareToOther flags, const Error& equalError, const Error& insideError,
                        const Error& containsError);
    bool checkPathExistsAndIsDir();
    bool checkExists();
    bool checkPathDoesNotExistOrIsEmpty();
    // The probes are made inside the folder tested: its own writability and
    // its own volume's handling of case are the question.
    bool checkWriteable(const CPath& folder);
    bool checkCaseSensitivePath(const CPath& folder);
    bool checkValidFileSystem();

    // "'<native path>':\n<message>", or the bare message for an empty path;
    // empty before any failure.
    QString getErrorMsg() const;
    // The same without the folder it is about, for answers to web pages,
    // which never see local paths; a refused name says what is not allowed.
    QString getErrorReason() const;
    Error getLastError() const { return m_LastError; }
    int getErrorCode() const { return m_LastError.code; }
    const CPath& getPath() const { return m_Path; }
    // From now on the write and case probes pass without touching the disk.
    void setDontWrite() { m_DontWrite = true; }

    static bool isPathValidOnCurrentPlatform(const CPath& path);
    // 0 missing and in no Space folder, 1 existing and in no Space folder,
    // 2 in the folder of another Space, 3 in the folder of Space spaceID.
    static quint32 getTargetPathStatus(const CPath& path, quint32 spaceID, quint32* foundSpaceID);

private:
    bool fail(int code, const QString& message);
    // The translated messages; (S) texts carry the "SPACEFOLDER" context.
    static QString spaceText(const char* text);

    CPath m_ParentFolder;
    QString m_Name;
    CPath m_Path;
    Error m_LastError;
    bool m_DontWrite = false;
    bool m_IsVirtual = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CPathValidator::CompareToOther)
