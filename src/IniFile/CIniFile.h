// The program's own INI format: named groups of key=value lines, held in one
// sorted map and written back whole, optionally encrypted with the master
// key and optionally checked against a signature when loaded.
#pragma once

#include "misc/CPath.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class CIniValue
{
public:
    CIniValue() = default;
    CIniValue(const QString& g, const QString& k, const QString& v) : group(g), key(k), value(v) {}
    bool operator==(const CIniValue& o) const { return group == o.group && key == o.key && value == o.value; }

    QString group;
    QString key;
    QString value;
};

class CIniFile
{
public:
    CIniFile(bool readNow, CPath path, bool encrypted, bool checkSignature);
    CIniFile(QByteArray data, CPath path, bool encrypted, bool checkSignature);
    virtual ~CIniFile() = default;

    bool read();
    void load(QByteArray data);
    QByteArray getBytes();
    bool sync();

    void beginGroup(const QString& name);
    void endGroup();
    QString getValue(const QString& key, const QString& defaultValue) const;
    // Refuses (critical log, nothing stored) keys, groups and values that
    // would read back as other lines or groups.
    bool setValue(const QString& key, const QString& value);
    void remove(const QString& key);

    QStringList getGroupList() const;
    QList<CIniValue> getValueList(const QString& group) const;
    bool isEmpty() const;
    int verificationResult() const;
    CPath path() const { return m_Path; }

    static bool isValidKey(const QString& key);
    static bool isValidGroup(const QString& group);
    static bool isValidValue(const QString& value);

private:
    QString fullKey(const QString& key) const;
    CPath tempPath() const;

    CPath m_Path;
    bool m_Encrypted;
    bool m_CheckSignature;
    int m_VerificationResult = 2;
    QString m_Group;
    QMap<QString, QString> m_Values;
};
