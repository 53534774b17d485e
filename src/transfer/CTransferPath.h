// A path on a storage server: a list of components plus a directory flag
// (the text form ends with "/") and an absolute flag (it begins with "/").
// The storage protocols take paths apart and build them up with it without
// handling separators themselves; "/" is the only separator.
//
// Components handed out for change (operator[], lastRef) or cut out of
// another path (rest) may hold "/" or be empty; the path settles them on
// its next read by parsing its own text form again.
#pragma once

#include <QDebug>
#include <QStringList>

class QDir;
class QFile;
class QFileInfo;

class CTransferPath
{
public:
    CTransferPath() = default;
    CTransferPath(const QString& text);
    CTransferPath(const char* utf8);
    explicit CTransferPath(const QFile& file);
    explicit CTransferPath(const QDir& dir);
    explicit CTransferPath(const QFileInfo& info);
    CTransferPath(const QString& a, const QString& b, const QString& c = QString(), const QString& d = QString());
    CTransferPath(const CTransferPath& other);
    CTransferPath& operator=(const CTransferPath& other);

    void setFromString(const QString& text);
    QString toString() const;
    bool isEmpty() const;

    void setIsDir(bool isDir) { m_IsDir = isDir; }
    bool isDir() const;
    bool isAbsolute() const;
    int count() const;
    QStringList components() const;

    QString first() const;
    QString last() const;
    CTransferPath rest() const;
    CTransferPath parent() const;
    // Called on a base: the part of the full path below this path.
    CTransferPath relativeTo(const CTransferPath& fullPath) const;

    QString& operator[](int index);
    QString& lastRef();

    // Joins as the text forms would join: a relative path continues the
    // last component of a path that names a file.
    void append(const CTransferPath& other);
    void appendDir(const CTransferPath& other);
    void appendFile(const CTransferPath& other);
    // This path with the other appended, then "." and the suffix.
    CTransferPath concat(const CTransferPath& other, const QString& suffix) const;
    CTransferPath operator+(const CTransferPath& other) const { return concat(other, QString()); }
    void prepend(const CTransferPath& other);

    static QString forceNoLeadingAndTrailingPathSeperators(const QString& text);

    bool operator==(const CTransferPath& other) const;
    bool operator!=(const CTransferPath& other) const { return !(*this == other); }

private:
    void checkDirty() const;
    void parse(const QString& text);
    QString textForm() const;

    QStringList m_Path;
    bool m_IsDir = false;
    bool m_IsAbsolute = false;
    mutable bool m_Dirty = false;
};

bool operator<(const CTransferPath& a, const CTransferPath& b);
QDebug operator<<(QDebug debug, const CTransferPath& path);

Q_DECLARE_METATYPE(CTransferPath)
