#include "transfer/CTransferPath.h"

#include "kernel/CGlobal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CTransferPath::CTransferPath(const QString& text)
{
    setFromString(text);
}

CTransferPath::CTransferPath(const char* utf8)
{
    if (utf8)
        setFromString(QString::fromUtf8(utf8));
}

CTransferPath::CTransferPath(const QFile& file)
{
    setFromString(file.fileName());
}

CTransferPath::CTransferPath(const QDir& dir)
{
    setFromString(dir.absolutePath());
}

CTransferPath::CTransferPath(const QFileInfo& info)
{
    setFromString(info.absoluteFilePath());
}

CTransferPath::CTransferPath(const QString& a, const QString& b, const QString& c, const QString& d)
{
    setFromString(a);
    append(CTransferPath(b));
    if (!c.isEmpty())
        append(CTransferPath(c));
    if (!d.isEmpty())
        append(CTransferPath(d));
}

CTransferPath::CTransferPath(const CTransferPath& other)
    : m_Path(other.m_Path)
    , m_IsDir(other.m_IsDir)
    , m_IsAbsolute(other.m_IsAbsolute)
    , m_Dirty(other.m_Dirty)
{
    checkDirty();
}

CTransferPath& CTransferPath::operator=(const CTransferPath& other)
{
    if (this == &other) {
        checkDirty();
        return *this;
    }
    other.checkDirty();
    m_Path = other.m_Path;
    m_IsDir = other.m_IsDir;
    m_IsAbsolute = other.m_IsAbsolute;
    m_Dirty = false;
    return *this;
}

void CTransferPath::parse(const QString& text)
{
    m_Path.clear();
    if (text.isEmpty()) {
        m_IsDir = false;
        m_IsAbsolute = false;
        return;
    }
    const QString normal = QDir::fromNativeSeparators(text);
    m_Path = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    m_IsDir = normal.endsWith(QLatin1Char('/'));
    m_IsAbsolute = normal.startsWith(QLatin1Char('/'));
}

void CTransferPath::setFromString(const QString& text)
{
    parse(text);
}

QString CTransferPath::textForm() const
{
    QString text = m_IsAbsolute ? QStringLiteral("/") : QString();
    text += m_Path.join(QLatin1Char('/'));
    if (m_IsDir && !text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

void CTransferPath::checkDirty() const
{
    if (!m_Dirty)
        return;
    m_Dirty = false;
    const_cast<CTransferPath*>(this)->parse(textForm());
}

QString CTransferPath::toString() const
{
    checkDirty();
    return textForm();
}

bool CTransferPath::isEmpty() const
{
    return toString().isEmpty();
}

bool CTransferPath::isDir() const
{
    checkDirty();
    return m_IsDir;
}

bool CTransferPath::isAbsolute() const
{
    checkDirty();
    return m_IsAbsolute;
}

int CTransferPath::count() const
{
    checkDirty();
    return m_Path.size();
}

QStringList CTransferPath::components() const
{
    checkDirty();
    return m_Path;
}

QString CTransferPath::first() const
{
    checkDirty();
    return m_Path.isEmpty() ? QString() : m_Path.first();
}

QString CTransferPath::last() const
{
    checkDirty();
    return m_Path.isEmpty() ? QString() : m_Path.last();
}

CTransferPath CTransferPath::rest() const
{
    checkDirty();
    CTransferPath result;
    result.m_Path = m_Path.mid(1);
    result.m_IsDir = m_IsDir;
    result.m_IsAbsolute = false;
    result.m_Dirty = true;
    return result;
}

CTransferPath CTransferPath::parent() const
{
    CTransferPath result(*this);
    result.m_IsDir = true;
    // A server's root ('/') is a valid address, for instance a WebDAV server
    // served at its host's root: its parent is the root itself.
    if (!result.m_Path.isEmpty())
        result.m_Path.removeLast();
    return result;
}

CTransferPath CTransferPath::relativeTo(const CTransferPath& fullPath) const
{
    checkDirty();
    CTransferPath result(fullPath);
    for (const QString& component : m_Path) {
        if (!result.m_Path.isEmpty() && result.m_Path.first() == component)
            result.m_Path.removeFirst();
    }
    result.m_IsAbsolute = false;
    return result;
}

QString& CTransferPath::operator[](int index)
{
    checkDirty();
    m_Dirty = true;
    return m_Path[index];
}

QString& CTransferPath::lastRef()
{
    checkDirty();
    if (m_Path.isEmpty())
        m_Path.append(QString());
    m_Dirty = true;
    return m_Path.last();
}

void CTransferPath::append(const CTransferPath& other)
{
    checkDirty();
    other.checkDirty();
    if (m_Path.isEmpty() && !m_IsDir) {
        m_IsAbsolute = other.m_IsAbsolute;
        m_Path += other.m_Path;
    } else if (m_IsDir || other.m_IsAbsolute) {
        m_Path += other.m_Path;
    } else if (!other.m_Path.isEmpty()) {
        m_Path.last() += other.m_Path.first();
        m_Path += other.m_Path.mid(1);
    }
    m_IsDir = other.m_IsDir;
}

void CTransferPath::appendDir(const CTransferPath& other)
{
    append(other);
    m_IsDir = true;
}

void CTransferPath::appendFile(const CTransferPath& other)
{
    append(other);
    m_IsDir = false;
}

CTransferPath CTransferPath::concat(const CTransferPath& other, const QString& suffix) const
{
    CTransferPath result(*this);
    result.append(other);
    if (!suffix.isEmpty())
        result.append(CTransferPath(QLatin1Char('.') + forceNoLeadingAndTrailingPathSeperators(suffix)));
    return result;
}

void CTransferPath::prepend(const CTransferPath& other)
{
    CTransferPath result(other);
    result.append(*this);
    *this = result;
}

QString CTransferPath::forceNoLeadingAndTrailingPathSeperators(const QString& text)
{
    QString result = QDir::fromNativeSeparators(text);
    while (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    while (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

bool CTransferPath::operator==(const CTransferPath& other) const
{
    checkDirty();
    other.checkDirty();
    return m_Path == other.m_Path && m_IsDir == other.m_IsDir && m_IsAbsolute == other.m_IsAbsolute;
}

bool operator<(const CTransferPath& a, const CTransferPath& b)
{
    return a.toString() < b.toString();
}

QDebug operator<<(QDebug debug, const CTransferPath& path)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << '"';
    debug.noquote() << path.toString();
    debug << '"';
    return debug;
}
