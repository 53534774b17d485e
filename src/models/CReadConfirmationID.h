// The identifiers of the read-confirmation list's rows and of its partial
// fetches. A row is a group (one file and one member) or, with a version,
// one of the group's detail rows. The texts live in shared group data, so
// the rows, the open groups and every fetch key copy one pointer and two
// numbers; comparing and hashing read numbers only.
#pragma once

#include <QDebug>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

class CReadConfirmationGroupIDData : public QSharedData
{
public:
    uint fileID = 0;
    uint userID = 0;
    // The member's display name when the row was made; null when unknown.
    QString userName;
    // The file's path and name within the Space, absolute form.
    QString pathAndName;
};

class CReadConfirmationID
{
public:
    CReadConfirmationID();
    // From the text form; a text that does not parse gives empty group data.
    explicit CReadConfirmationID(const QString& text);
    CReadConfirmationID(uint fileID, uint userID, const QString& userName, const QString& pathAndName,
                        uint versionID = 0, uint versionNo = 0);
    CReadConfirmationID(const CReadConfirmationID&) = default;
    CReadConfirmationID& operator=(const CReadConfirmationID&) = default;

    uint fileID() const { return m_Group->fileID; }
    uint userID() const { return m_Group->userID; }
    QString userName() const { return m_Group->userName; }
    QString pathAndName() const { return m_Group->pathAndName; }
    uint versionID() const { return m_VersionID; }
    uint versionNo() const { return m_VersionNo; }
    bool isGroup() const { return m_VersionID == 0; }
    // The group this row belongs to: same group data, both version fields 0.
    CReadConfirmationID group() const;

    // "fileID_userID_name_path_versionID_versionNo", the two texts as
    // lower-case hexadecimal UTF-8, so that no "_" can appear inside a part.
    QString toString() const;
    // Four parts (a group) or six; outputs are written in order up to the
    // first part that fails.
    static bool splitReadConformationID(const QString& id, uint& fileID, uint& userID, QString& userName,
                                        QString& pathAndName, uint& versionID, uint& versionNo);

    // The names take no part in equality, order or hash.
    bool operator==(const CReadConfirmationID& other) const;
    bool operator!=(const CReadConfirmationID& other) const { return !(*this == other); }
    bool operator<(const CReadConfirmationID& other) const;

    // Registers "CReadConfirmationID" with its comparators and its text
    // converter, and "CReadConfirmationPartialFetchID" with its comparators.
    static void registerMetaTypes();

private:
    QSharedDataPointer<CReadConfirmationGroupIDData> m_Group;
    uint m_VersionID = 0;
    uint m_VersionNo = 0;
};

uint qHash(const CReadConfirmationID& id, uint seed = 0);
QDebug operator<<(QDebug debug, const CReadConfirmationID& id);

// One group of a partial fetch, and whether it is being opened (its detail
// rows wanted) or closed (its detail rows to go).
class CReadConfirmationPartialFetchID
{
public:
    CReadConfirmationPartialFetchID() = default;
    CReadConfirmationPartialFetchID(const CReadConfirmationID& groupID, bool isOpen) : id(groupID), open(isOpen) {}

    bool operator==(const CReadConfirmationPartialFetchID& other) const;
    bool operator!=(const CReadConfirmationPartialFetchID& other) const { return !(*this == other); }
    bool operator<(const CReadConfirmationPartialFetchID& other) const;

    CReadConfirmationID id;
    bool open = false;
};

Q_DECLARE_TYPEINFO(CReadConfirmationID, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CReadConfirmationID)
Q_DECLARE_METATYPE(CReadConfirmationPartialFetchID)
