// A path in the local file system, held as a root and a list of names and
// kept normalised, so that two paths naming the same place the same way
// compare equal. Paths travel as CPath values and become text only at the
// edge: Qt file classes, system calls, log lines and the database.
#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

class QDebug;
class QDir;
class QFile;
class QFileInfo;
class QLatin1String;
class QUrl;

class CPath
{
public:
    // Returned by every operation that has no text to give: empty, not null.
    static const QString s_Empty;

    CPath();
    CPath(const QString& path);
    CPath(const QLatin1String& path);
    CPath(const char* utf8Path);
    CPath(const QFile& file);
    CPath(const QFileInfo& info);
    CPath(const QDir& dir);
    CPath(const QUrl& url);
    // Rebuilds a path from its elements as components(false) lists them.
    CPath(const QStringList& elements);
    CPath(const CPath& other) = default;
    CPath& operator=(const CPath& other) = default;
    virtual ~CPath() = default;

    static CPath fromNative(const QString& path);
    static CPath fromNative(const QUrl& url);
    static CPath fromEncodedPathAndName(const char* encoded);
    static CPath fromEncodedPathAndName(const QByteArray& encoded);

    // ---- Root forms of a text
    static bool isUncPath(const QString& path);
    static bool isRootPath(const QString& path);
    static bool isDriveLetterPath(const QString& path);
    static bool isAbsolutePath(const QString& path);
    static bool isDiskDesignator(const QString& text);
    static QString driveSpec(const QString& path);

    // ---- Shape
    int size() const;
    bool isEmpty() const { return m_Root.isEmpty() && m_Components.isEmpty(); }
    bool isRootOnly() const { return !m_Root.isEmpty() && m_Components.isEmpty(); }
    bool hasRoot() const { return !m_Root.isEmpty(); }
    bool operator==(const CPath& other) const;
    bool operator!=(const CPath& other) const { return !(*this == other); }

    // ---- Text forms
    QString root(bool withTrailingSeparator = false, bool native = false) const;
    QString absolutePathAndName(bool withTrailingSeparator = false, bool native = false) const;
    QString relativePathAndName(bool withTrailingSeparator = false, bool native = false) const;
    QString toNative(bool withTrailingSeparator = false) const;
    QString absolutePath(bool withTrailingSeparator = false, bool native = false) const;
    QString name() const;
    QString baseName() const;
    QString suffix() const;
    QString completeSuffix() const;
    QStringList components(bool withoutRoot = false) const;
    const QString& operator[](int index) const;
    int indexOf(const QString& text, int from = 0, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

    // How the table of files stores a file's folder and name.
    QString dbName() const;
    QString dbPath() const;
    QString dbPathAndName() const;

    // The bytes handed to system calls, and the text they decode back to.
    QByteArray toEncodedPathAndName() const;
    QString toDecodedPathAndName() const;

    // ---- Editing
    CPath& clear();
    bool hasParent() const;
    CPath parent() const;
    CPath& chop(int n);
    CPath& removeAt(int index);
    QString takeAt(int index);
    CPath& setFirst(const QString& str);
    CPath& replaceAt(int index, const QString& str);
    CPath& setLast(const QString& str);
    CPath& appendToLast(const QString& text);
    CPath& append(const CPath& other);
    CPath& prepend(const CPath& other);

    // ---- Validity, relations and decomposition
    // strict: the portable rules for names users enter; otherwise only the
    // rules that keep a name from other members a single entry of its folder.
    static bool isFileNameInvalid(const QString& fileName, bool strict);
    bool isInvalid(bool strict) const;
    bool isTooLong(bool unused = false) const;
    bool isSubPath(const CPath& other, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    CPath relativeTo(const CPath& base, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    CPath absoluteTo(const CPath& base) const;
    QList<QPair<QString, QString>> decomposed(bool dbForm, bool skipRoot = false, bool withTrailingSeparator = false,
                                              bool native = false) const;

private:
    void parse(const QString& text);
    void normalize();
    bool hasUncRoot() const;
    bool hasDiskRoot() const;

    QString m_Root;
    QStringList m_Components;
};

uint qHash(const CPath& path, uint seed = 0);
// The path as QDebug writes a QString: quoted, bare under noquote(). Leaves
// the stream in no-space mode.
QDebug operator<<(QDebug dbg, const CPath& path);
QList<CPath> pathListFromStringList(const QStringList& list);

Q_DECLARE_METATYPE(CPath)
