// The version of a client program: this one, the clients of other users and
// devices, the newest release, the one that created the database. Written in
// several text forms (GUI, the kernel's own files, the registration server),
// read back from the kernel forms, and ordered.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

class CVersionNumber
{
    Q_GADGET

public:
    // The empty version 0.0.0, build 0: unknown or unreadable.
    static const CVersionNumber s_Empty;

    // The program's own version.
    CVersionNumber();
    CVersionNumber(unsigned major, unsigned minor, unsigned patch);
    CVersionNumber(unsigned major, unsigned minor, QString patch, unsigned build);

    unsigned getMajor() const { return m_Major; }
    unsigned getMinor() const { return m_Minor; }
    const QString& getPatch() const { return m_Patch; }
    unsigned getBuild() const { return m_Build; }

    // False for the empty version, which is also what an unreadable text
    // gives.
    bool isValid() const;

    Q_INVOKABLE QString toGuiString(bool includeBuildNumber = true) const;
    QString toKernelString() const;
    QString toExtendedKernelString() const;
    QString toRegServerString() const;

    // Reads the kernel, extended kernel or registration-server form. A text in
    // none of them gives the empty version and *ok false.
    static CVersionNumber readKernelString(const QString& text, bool* ok = nullptr);

    // The numeric patch level: the leading digits of a patch text followed by
    // nothing but non-digits (8 -> 8, 12b -> 12, rc1 -> 0).
    unsigned extractPatchNo(QString patch) const;

    // Major, minor, patch number, build; the patch text beyond its number is
    // not ordered.
    bool operator<(const CVersionNumber& other) const;
    // All four fields, the patch text exactly.
    bool operator==(const CVersionNumber& other) const;
    bool operator!=(const CVersionNumber& other) const { return !(*this == other); }

    quint64 toInt() const;

private:
    quint32 m_Major;
    quint32 m_Minor;
    QString m_Patch;
    quint32 m_Build;
};

Q_DECLARE_METATYPE(CVersionNumber)
