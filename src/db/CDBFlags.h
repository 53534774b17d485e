// Flag sets stored in the "Flags" columns. Each class names its bits, decides
// which combinations are valid and turns a selection (bits required set, bits
// required clear) into the complete list of stored values that satisfy it.
// Statements select by such lists ("Flags IN (...)"), never by bit operators,
// so the indices on Flags columns stay usable.
#pragma once

#include <QMetaEnum>
#include <QMetaObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

class CDBFlags
{
    Q_GADGET

public:
    virtual ~CDBFlags();
    virtual bool isValid(unsigned int value) const;

    // Every value 0..maxValue with all required bits, no forbidden bit and,
    // with validOnly, accepted by isValid().
    QSet<unsigned int> flagCombinationList(unsigned int required, unsigned int forbidden, unsigned int maxValue,
                                           bool validOnly) const;
    // The same values as decimal numbers joined by the separator.
    QString flagCombinationString(unsigned int required, unsigned int forbidden, unsigned int maxValue, bool validOnly,
                                  const QString& separator) const;

protected:
    // (required, forbidden) pairs of a named selection; several pairs unite.
    using FilterPairs = QVector<QPair<unsigned int, unsigned int>>;
    QString filterString(const FilterPairs& pairs, unsigned int maxValue, bool validOnly) const;
};

// The OR of all values of the meta enumeration enumName of T.
template <class T>
unsigned int maxFlagsValue(const char* enumName)
{
    const QMetaObject& mo = T::staticMetaObject;
    const int index = mo.indexOfEnumerator(enumName);
    if (index < 0)
        return 0;
    const QMetaEnum me = mo.enumerator(index);
    unsigned int result = 0;
    for (int i = 0; i < me.keyCount(); ++i)
        result |= static_cast<unsigned int>(me.value(i));
    return result;
}

// Declares the members every flag class with a Filter enumeration shares.
#define KL_DB_FLAG_CLASS_COMMON(Class)                                                                  \
public:                                                                                                 \
    Q_DECLARE_FLAGS(Flags, Flag)                                                                        \
    ~Class() override;                                                                                  \
    bool isValid(Flags flags) const;                                                                    \
    bool isValid(unsigned int value) const override;                                                    \
    QString getFlagFilter(Flags required, Flags forbidden, bool validOnly) const;                        \
    QString getFlagFilter(Filter filter, bool validOnly) const;                                         \
    QSet<unsigned int> getFlagFilterInts(Flags required, Flags forbidden, bool validOnly) const;        \
    /* Whether a row's flags pass the filter: the values getFlagFilter(filter, validOnly) lists. */      \
    bool matchesFilter(Filter filter, unsigned int value, bool validOnly) const;                        \
    static unsigned int maxValue();                                                                     \
    using CDBFlags::flagCombinationList;                                                                \
    using CDBFlags::flagCombinationString;

class CDBFileFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag {
        None = 0,
        Directory = 1,
        Trashed = 2,
        Visible = 4,
        VersionConflict = 8,
        NameConflict = 16,
        Virtual = 32,
        InvalidPathName = 64,
        OfflineAvailable = 128,
        DeleteBlocker = 256
    };
    Q_ENUM(Flag)

    enum Filter : int {
        FF_Directories = 0,
        FF_Files,
        FF_All,
        FF_DirectoriesNotTrashed,
        FF_FilesNotTrashed,
        FF_NotTrashed,
        FF_VisibleDirectoriesNotTrashed,
        FF_VisibleFilesNotTrashed,
        FF_VisibleNotTrashed,
        FF_VisibleNonVirtualDirectoriesNotTrashed,
        FF_VisibleNonVirtualFilesNotTrashed,
        FF_VisibleNonVirtualNotTrashed,
        FF_VisibleVirtualDirectoriesNotTrashed,
        FF_VisibleVirtualFilesNotTrashed,
        FF_VisibleVirtualNotTrashed,
        FF_TrashedDirectories,
        FF_TrashedFiles,
        FF_Trashed,
        FF_VisibleTrashedDirectories,
        FF_VisibleTrashedFiles,
        FF_VisibleTrashedFilesNotDeleteBlocked,
        FF_VisibleTrashed,
        FF_Visible,
        FF_VisibleDirectories,
        FF_VersionConflictFiles,
        FF_NameConflictFiles,
        FF_NameConflicts,
        FF_Conflicts,
        FF_VisibleTrashedVersionConflicts,
        FF_VisibleConflictsOrInvalidNotTrashed,
        FF_OfflineAvailableFiles,
        FF_FilesNotOfflineAvailable,
        FF_OfflineAvailableValidFiles
    };

    KL_DB_FLAG_CLASS_COMMON(CDBFileFlag)
};

class CDBVersionFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag {
        None = 0,
        Deleted = 1,
        Compressed = 2,
        Archived = 4,
        Conflicted = 8,
        VersionOfflineAvailable = 16,
        Received = 32,
        OfflineArchived = 64,
        DeleteInProgress = 128,
        TemporaryPinned = 256
    };
    Q_ENUM(Flag)

    // Who holds a temporary pin on a version (the row is TemporaryPinned
    // while anyone does): the local HTTP API pins what it hands out, the
    // file export of the user interface what it copies.
    enum TemporaryPinHolder : unsigned int { TPH_None = 0, TPH_LocalAPI = 0x1, TPH_FileExport = 0x4 };
    Q_ENUM(TemporaryPinHolder)

    enum Filter : int {
        VF_All = 0,
        VF_NotDeletedNorDeleting,
        VF_NotDeleted,
        VF_Deleted,
        VF_Archived,
        VF_NotArchived,
        VF_Conflicted,
        VF_ConflictedNotDeleted,
        VF_OfflineAvailable,
        VF_Received,
        VF_OfflineArchivedNotDeleted,
        VF_OfflineAvailableArchivedNotDeleted,
        VF_NotOfflineArchivedNotDeleted,
        VF_OfflineAvailableNotArchivedNotDeleted,
        VF_PinnedNotArchivedNotDeleted
    };

    KL_DB_FLAG_CLASS_COMMON(CDBVersionFlag)
};

class CDBTransferLoadFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag { None = 0, UserRequested = 1, UserDelayed = 2 };
    Q_ENUM(Flag)

    enum Filter : int { TLF_All = 0, TLF_UserRequested, TLF_UserDelayed, TLF_NotUserDelayed };

    KL_DB_FLAG_CLASS_COMMON(CDBTransferLoadFlag)
};

class CDBTransferOutFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag { None = 0, Delayed = 1, UserDelayed = 2 };
    Q_ENUM(Flag)

    enum Filter : int {
        TOF_All = 0,
        TOF_Delayed,
        TOF_NotDelayed,
        TOF_UserDelayed,
        TOF_NotUserDelayed,
        TOF_DelayedAndUserDelayed,
        TOF_NeitherDelayed
    };

    KL_DB_FLAG_CLASS_COMMON(CDBTransferOutFlag)
};

class CDBInboxFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag { None = 0, Deleted = 1 };
    Q_ENUM(Flag)

    enum Filter : int { IBF_All = 0, IBF_NotDeleted, IBF_Deleted };

    KL_DB_FLAG_CLASS_COMMON(CDBInboxFlag)
};

class CDBHostFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag {
        None = 0,
        UseHttpsForPublish = 1,
        HttpsUsedByClients = 2,
        PITSnapshots = 4,
        ProxyCaching = 16,
        PublicUrlPrefix = 32
    };
    Q_ENUM(Flag)

    enum Filter : int { HF_All = 0 };

    KL_DB_FLAG_CLASS_COMMON(CDBHostFlag)
};

// Comments have no named selections; their lists are asked for with bits.
class CDBCommentFlag : private CDBFlags
{
    Q_GADGET

public:
    enum Flag { None = 0, Read = 1 };
    Q_ENUM(Flag)
    Q_DECLARE_FLAGS(Flags, Flag)

    ~CDBCommentFlag() override;
    bool isValid(Flags flags) const;
    bool isValid(unsigned int value) const override;
    QString getFlagFilter(Flags required, Flags forbidden, bool validOnly) const;
    static unsigned int maxValue();
    using CDBFlags::flagCombinationList;
    using CDBFlags::flagCombinationString;
};

#undef KL_DB_FLAG_CLASS_COMMON

Q_DECLARE_OPERATORS_FOR_FLAGS(CDBFileFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBVersionFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBTransferLoadFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBTransferOutFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBInboxFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBHostFlag::Flags)
Q_DECLARE_OPERATORS_FOR_FLAGS(CDBCommentFlag::Flags)
