// What the program asks about one path beyond what Qt's file classes answer:
// its own file attributes (a Windows notion, inert on Linux), a stable file
// identity inside its volume, case-exact existence and setting time stamps.
// Every file and folder object carries one.
#pragma once

#include "fs/CFSErrorInfo.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QObject>

#include <functional>

class CFSInfoPrivate;

class CFSInfo : public CFSErrorInfo
{
    Q_GADGET

public:
    // Travels in events and database rows as its unsigned number.
    enum Attribute : uint {
        Hidden = 0x1,
        ReadOnly = 0x2,
        System = 0x4
    };
    Q_DECLARE_FLAGS(Attributes, Attribute)
    Q_FLAG(Attributes)

    CFSInfo();
    explicit CFSInfo(const CPath& path);
    CFSInfo(const CFSInfo& other);
    CFSInfo& operator=(const CFSInfo& other);
    ~CFSInfo() override;

    void setFileName(const CPath& path);
    CPath getFileName() const;

    // Always empty on Linux.
    Attributes attributes() const;
    bool attribute(Attributes flags) const;
    bool setAttributes(Attributes attributes);
    static Attributes fromNativeAttributes(uint native);

    // The inode of the entry itself (a link is not followed); 0 on failure.
    quint64 fsID() const;

    // The creation time has no place on Linux. Times are kept to the second.
    bool setTimeStamps(const QDateTime& created, const QDateTime& lastModified, const QDateTime& lastRead);
    bool setCreated(const QDateTime& time);
    bool setLastModified(const QDateTime& time);
    bool setLastRead(const QDateTime& time);

    // Whether the path exists with exactly this case in every name, asked
    // of the kernel's name for an open descriptor. `answered` is false when
    // that could not decide (the caller then compares folder listings).
    bool existsCS(bool& answered) const;

    // The kernel's name of an open descriptor, as bytes. Tests replace it to
    // act out case-insensitive mounts; an empty function restores the
    // /proc/self/fd lookup.
    using DescriptorNameLookup = std::function<QByteArray(int fd)>;
    static void setDescriptorNameLookup(DescriptorNameLookup lookup);
    static QByteArray descriptorName(int fd);

private:
    friend class CFSInfoPrivate;
    CFSInfoPrivate* d;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CFSInfo::Attributes)

// Takes attributes off an entry for the lifetime of the guard and puts them
// back afterwards. With attributes always empty on Linux it never changes
// anything; it exists so callers read the same on every platform.
class CTemporaryAttributeRemover
{
public:
    CTemporaryAttributeRemover(CFSInfo* target, CFSInfo::Attributes remove);
    CTemporaryAttributeRemover(const CPath& path, CFSInfo::Attributes remove);
    ~CTemporaryAttributeRemover();

    CTemporaryAttributeRemover(const CTemporaryAttributeRemover&) = delete;
    CTemporaryAttributeRemover& operator=(const CTemporaryAttributeRemover&) = delete;

private:
    void init(CFSInfo::Attributes remove);

    CFSInfo* m_Target = nullptr;
    bool m_Owner = false;
    CFSInfo::Attributes m_Saved;
    bool m_Changed = false;
};
