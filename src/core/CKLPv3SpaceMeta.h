// The meta items a v3 host server keeps for a Space beside its log and
// blobs: named records, encrypted with the Space key, one per id within a
// meta type. An item knows its maker and time and, once read from the
// server, the server's id and times; each kind writes itself as a small XML
// document. Space settings and task synchronisation entries live here; soft
// locks are items too.
#pragma once

#include "transfer/ATransfer.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class CKeyAES;

class CKLPv3SpaceMeta
{
public:
    enum ZODa3MetaType { SoftLocks = 1, SpaceSettings = 2, TaskSynchronizations = 3, ReadConfirmations = 1000 };
    enum CreationMode { NewMeta = 0, AddMeta = 1, PutMeta = 2 };

    // A new item made now by the logged-in account's user and device.
    CKLPv3SpaceMeta();
    explicit CKLPv3SpaceMeta(const QString& id);
    virtual ~CKLPv3SpaceMeta() = default;

    virtual QByteArray toXML() const = 0;
    virtual bool fromXML(const QByteArray& xml) = 0;

    bool fromTransferData(const ATransfer::CSpaceMetaData& data);
    bool fromEncryptedTransferData(const ATransfer::CSpaceMetaData& data, const CKeyAES& key,
                                   std::function<bool()> goOn);

    const QString& id() const { return m_Id; }
    quint64 deviceId() const { return m_DeviceId; }
    const QDateTime& timeStamp() const { return m_TimeStamp; }
    const QString& userName() const { return m_UserName; }
    const QString& displayName() const { return m_DisplayName; }
    qint64 metaId() const { return m_MetaId; }
    const QDateTime& creationTime() const { return m_CreationTime; }
    const QDateTime& modificationTime() const { return m_ModificationTime; }

protected:
    // The setting document shared by settings and task synchronisation.
    QByteArray settingDocument(const QVariant& value) const;
    bool readSettingDocument(const QByteArray& xml, QVariant& value);

    QString m_Id;
    quint64 m_DeviceId = 0;
    QDateTime m_TimeStamp;
    QString m_UserName;
    QString m_DisplayName;
    qint64 m_MetaId = 0;
    QDateTime m_CreationTime;
    QDateTime m_ModificationTime;
};

class CKLPv3SpaceSetting : public CKLPv3SpaceMeta
{
public:
    enum Type {
        NoSetting = 0,
        WebAccess = 1,
        ReadConfirmation = 2,
        DataRetention = 3,
        AutomaticTrashCleanup = 4,
        DefaultJoinMode = 5
    };

    CKLPv3SpaceSetting() = default;

    static bool isKnownSetting(const QString& name);
    Type type() const;
    static QString typeToString(Type type);

    static CKLPv3SpaceSetting webAccessEnabled(unsigned int value);
    static CKLPv3SpaceSetting automaticTrashCleanupEnabled(unsigned int value);
    static CKLPv3SpaceSetting defaultJoinMode(unsigned int value);
    static CKLPv3SpaceSetting dataRetentionEnabled(unsigned int type, unsigned int period, bool autoTrash,
                                                   bool deleteGuard);
    static CKLPv3SpaceSetting readConfirmationEnabled(bool enabled, qint64 maxAge, unsigned int mode,
                                                      const QDateTime& startTime);

    const QVariant& value() const { return m_Value; }

    QByteArray toXML() const override { return settingDocument(m_Value); }
    bool fromXML(const QByteArray& xml) override { return readSettingDocument(xml, m_Value); }

private:
    static CKLPv3SpaceSetting make(Type type, const QVariant& value);

    QVariant m_Value;
};

class CKLPv3TaskSynchronization : public CKLPv3SpaceMeta
{
public:
    enum Task { NoTask = 0, SpaceTrashTask = 1 };
    static const QString SpaceTrashTaskName;

    CKLPv3TaskSynchronization() = default;
    CKLPv3TaskSynchronization(const QString& id, const QString& logPos);

    static bool isKnownTask(const QString& name);
    static Task task(const QString& name);
    Task task() const { return task(m_Id); }
    static QString taskToString(Task task);

    const QVariant& value() const { return m_Value; }

    QByteArray toXML() const override { return settingDocument(m_Value); }
    bool fromXML(const QByteArray& xml) override { return readSettingDocument(xml, m_Value); }

private:
    QVariant m_Value;
};
