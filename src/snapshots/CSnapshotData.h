// One record of a Space snapshot: a record type saying which kind of row it
// carries and typed attributes under snapshot keys, written and read with the
// same attribute codec as events. Binary form: type (4 bytes), record flags
// (4 bytes, written as 0), the attributes in ascending key order, the
// terminator 18 FC. Reading never fails loudly: the type left in the record
// tells the outcome (a known type, or SDT_EndOfStream, SDT_Ignore,
// SDT_Upgrade, SDT_Corrupted).
//
// Every record carries one typed view of each kind, all pointing at the
// record itself; copies keep pointing at themselves.
#pragma once

#include "misc/CStreamer.h"
#include "snapshots/CSnapshotDataAttributes.h"
#include "snapshots/CSnapshotDataViews.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

class QDebug;

class CSnapshotDataType
{
    Q_GADGET

public:
    enum SnapshotDataType : int {
        SDT_GlobalBegin = 0,
        SDT_AddressData = 1,
        SDT_UserData = 2,
        SDT_DeviceData = 3,
        SDT_UserMetaData = 4,
        SDT_FileData = 5,
        SDT_VersionData = 6,
        SDT_PublishedVersionData = 7,
        SDT_CommentData = 8,
        SDT_HistoryData = 9,
        SDT_SpaceData = 10,
        SDT_SpaceMetaData = 11,
        SDT_LogDetailData = 12,
        SDT_LogMetaData = 13,
        SDT_LogData = 14,
        SDT_InboxData = 15,
        SDT_GlobalEnd = 16,

        SDT_LocalBegin = 10000,
        SDT_FileDataDirs = 10001,
        SDT_LocalEnd = 10002,

        SDT_InternalBegin = 64535,
        SDT_EndOfStream = 64536,
        SDT_Ignore = 64537,
        SDT_Upgrade = 64538,
        SDT_Corrupted = 64539,
        SDT_InternalEnd = 64540
    };
    Q_ENUM(SnapshotDataType)

    enum SnapshotDataFlag : int {
        SDF_None = 0,
        SDF_MayIgnore = 1  // a reader that does not know the type may skip the record
    };
    Q_ENUM(SnapshotDataFlag)

    static bool isGlobalSnapshotDataType(int type) { return type > SDT_GlobalBegin && type < SDT_GlobalEnd; }
    static bool isLocalSnapshotDataType(int type) { return type == SDT_FileDataDirs; }
    static bool isKnownSnapshotDataType(int type)
    {
        return isGlobalSnapshotDataType(type) || isLocalSnapshotDataType(type);
    }
    static bool isInternalSnapshotDataType(int type) { return type >= SDT_InternalBegin && type < SDT_InternalEnd; }

    static QString snapshotDataTypeToString(int type);
    static QString snapshotDataFlagToString(int flag);
};

class CSnapshotData
    : public CStreamer<CSnapshotDataAttribute, CSnapshotDataAttributeBase::SnapshotDataAttributeKey>,
      public CSnapshotDataType
{
public:
    using Key = CSnapshotDataAttributeBase::SnapshotDataAttributeKey;

    // The highest feature level this program reads; a record that requires a
    // higher one (SDAK_RequiredFeatureID) reads as SDT_Upgrade.
    static constexpr uint s_CurrentFeatureID = 6;

    explicit CSnapshotData(SnapshotDataType type = SDT_EndOfStream);
    CSnapshotData(const CSnapshotData& other);
    CSnapshotData& operator=(const CSnapshotData& other);
    ~CSnapshotData() override;

    // A value is kept under a key only when its type fits the key's
    // declared type.
    bool acceptValueForKey(Key key, int metaTypeId) const override;

    SnapshotDataType getSnapshotDataType() const { return m_SnapshotDataType; }
    bool isValid() const { return isKnownSnapshotDataType(m_SnapshotDataType); }

    // ---- Binary form
    bool store(QDataStream& stream);
    bool storeData(QDataStream& stream) { return store(stream); }
    // The binary form, or a null array when it cannot be written.
    QByteArray storeData();
    void load(QDataStream& stream);
    bool loadData(QDataStream& stream);
    bool loadData(const QByteArray& bytes);

    // The text form of log lines; secrets show only their size.
    QString toString() const;

private:
    SnapshotDataType m_SnapshotDataType;

public:
    // ---- Typed access; every one points at this record.
    CSnapshotAddressData m_AddressData{this};
    CSnapshotUserData m_UserData{this};
    CSnapshotDeviceData m_DeviceData{this};
    CSnapshotFileData m_FileData{this};
    CSnapshotVersionData m_VersionData{this};
    CSnapshotPublishedVersionData m_PublishedVersionData{this};
    CSnapshotCommentData m_CommentData{this};
    CSnapshotSpaceData m_SpaceData{this};
    CSnapshotSpaceMetaData m_SpaceMetaData{this};
    CSnapshotLogDetailData m_LogDetailData{this};
    CSnapshotLogData m_LogData{this};
    CSnapshotLogMetaData m_LogMetaData{this};
    CSnapshotInboxData m_InboxData{this};
};

QDebug operator<<(QDebug debug, const CSnapshotData& data);
