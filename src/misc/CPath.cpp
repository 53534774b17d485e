#include "misc/CPath.h"

#include "kernel/CGlobal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

const QString CPath::s_Empty = QString(QLatin1String(""));

namespace {

// The same text as s_Empty, made on the spot so that paths used by static
// initialisers of other files do not depend on the order of initialisation.
QString emptyPathText()
{
    return QString(QLatin1String(""));
}

const QString& emptyTextReference()
{
    static const QString empty = emptyPathText();
    return empty;
}

const QChar kSeparator = QLatin1Char('/');

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

QString separator(bool native)
{
    return native ? QString(QDir::separator()) : QString(kSeparator);
}

bool isDotEntry(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

// ---- Construction -----------------------------------------------------------

CPath::CPath() = default;

CPath::CPath(const QString& path)
{
    parse(path);
}

CPath::CPath(const QLatin1String& path)
{
    parse(QString(path));
}

CPath::CPath(const char* utf8Path)
{
    if (utf8Path)
        parse(QString::fromUtf8(utf8Path));
}

CPath::CPath(const QFile& file)
{
    parse(file.fileName());
}

CPath::CPath(const QFileInfo& info)
{
    parse(info.absoluteFilePath());
}

CPath::CPath(const QDir& dir)
{
    parse(dir.absolutePath());
}

CPath::CPath(const QUrl& url)
{
    if (!url.isLocalFile()) {
        klPrintAssert("url.isLocalFile()", __FILE__, __LINE__);
        return;
    }
    parse(url.toLocalFile());
}

CPath::CPath(const QStringList& elements)
{
    if (elements.isEmpty())
        return;
    const QString first = QDir::fromNativeSeparators(elements.first());
    CPath rest(elements.mid(1).join(kSeparator));
    rest.prepend(CPath(first));
    *this = rest;
}

CPath CPath::fromNative(const QString& path)
{
    return CPath(path);
}

CPath CPath::fromNative(const QUrl& url)
{
    return CPath(url);
}

CPath CPath::fromEncodedPathAndName(const char* encoded)
{
    // fromLocal8Bit stops at the first NUL when no size is given.
    return CPath(encoded ? QString::fromLocal8Bit(encoded) : QString());
}

CPath CPath::fromEncodedPathAndName(const QByteArray& encoded)
{
    if (encoded.isNull())
        return CPath();
    return CPath(QString::fromLocal8Bit(encoded.constData()));
}

void CPath::parse(const QString& text)
{
    if (text.isEmpty())
        return;

    const QString t = QDir::fromNativeSeparators(text);
    QStringList components = t.split(kSeparator, Qt::SkipEmptyParts);
    for (QString& component : components) {
        if (component.startsWith(QChar(0xFEFF)))
            component.remove(0, 1);
    }

    QString root;
    if (isUncPath(t)) {
        if (components.isEmpty()) {
            klPrintAssert("!components.isEmpty()", __FILE__, __LINE__);
            return;
        }
        root = QStringLiteral("//%1").arg(components.takeFirst().toUpper());
    } else if (isRootPath(t)) {
        root = QString(kSeparator);
    } else if (isDriveLetterPath(t) || isDiskDesignator(t)) {
        if (components.isEmpty()) {
            klPrintAssert("!components.isEmpty()", __FILE__, __LINE__);
            return;
        }
        if (!isDiskDesignator(components.first())) {
            klPrintAssert("isDiskDesignator(components.first())", __FILE__, __LINE__);
            return;
        }
        root = components.takeFirst().toUpper();
    }

    m_Root = root;
    m_Components = components;
    normalize();
}

void CPath::normalize()
{
    m_Components.removeAll(QString());

    // A rooted path cannot climb above its root. This runs again after the
    // clean-up, which may leave ".." at the front of input such as /a/../..
    auto dropLeadingDots = [this]() {
        if (m_Root.isEmpty())
            return;
        while (!m_Components.isEmpty() && isDotEntry(m_Components.first()))
            m_Components.removeFirst();
    };

    dropLeadingDots();
    if (m_Components.isEmpty())
        return;

    QString joined = m_Components.join(kSeparator);
    for (;;) {
        const QString cleaned = QDir::cleanPath(joined);
        if (cleaned == joined)
            break;
        joined = cleaned;
    }
    m_Components = joined.split(kSeparator, Qt::SkipEmptyParts);
    dropLeadingDots();
}

// ---- Root forms -------------------------------------------------------------

bool CPath::isUncPath(const QString& path)
{
    const QString t = QDir::fromNativeSeparators(path);
    return t.startsWith(QLatin1String("//")) && t.size() > 2 && t.at(2) != QLatin1Char('.');
}

bool CPath::isRootPath(const QString& path)
{
    return QDir::fromNativeSeparators(path).startsWith(kSeparator) && !isUncPath(path);
}

bool CPath::isDriveLetterPath(const QString& path)
{
    if (path.size() <= 2 || !isAsciiLetter(path.at(0)) || path.at(1) != QLatin1Char(':'))
        return false;
    return QDir::fromNativeSeparators(path).at(2) == kSeparator;
}

bool CPath::isAbsolutePath(const QString& path)
{
    return isUncPath(path) || isDriveLetterPath(path) || QDir::fromNativeSeparators(path).startsWith(kSeparator);
}

bool CPath::isDiskDesignator(const QString& text)
{
    return text.size() == 2 && isAsciiLetter(text.at(0)) && text.at(1) == QLatin1Char(':');
}

QString CPath::driveSpec(const QString& path)
{
    if (isDiskDesignator(path) || isDriveLetterPath(path))
        return path.left(2);
    return emptyPathText();
}

bool CPath::hasUncRoot() const
{
    return m_Root.startsWith(QLatin1String("//"));
}

bool CPath::hasDiskRoot() const
{
    return isDiskDesignator(m_Root);
}

// ---- Shape ------------------------------------------------------------------

int CPath::size() const
{
    return m_Components.size() + (m_Root.isEmpty() ? 0 : 1);
}

bool CPath::operator==(const CPath& other) const
{
    return m_Root == other.m_Root && m_Components == other.m_Components;
}

// ---- Text forms -------------------------------------------------------------

QString CPath::root(bool withTrailingSeparator, bool native) const
{
    if (m_Root.isEmpty())
        return emptyPathText();
    QString result = m_Root;
    if (withTrailingSeparator && !result.endsWith(kSeparator))
        result += kSeparator;
    return native ? QDir::toNativeSeparators(result) : result;
}

QString CPath::absolutePathAndName(bool withTrailingSeparator, bool native) const
{
    if (isEmpty())
        return emptyPathText();
    const QString sep = separator(native);
    QString result = root(true, native) + m_Components.join(sep);
    if (withTrailingSeparator && !result.endsWith(sep))
        result += sep;
    return result;
}

QString CPath::relativePathAndName(bool withTrailingSeparator, bool native) const
{
    if (m_Components.isEmpty())
        return emptyPathText();
    const QString sep = separator(native);
    QString result = m_Components.join(sep);
    if (withTrailingSeparator && !result.endsWith(sep))
        result += sep;
    return result;
}

QString CPath::toNative(bool withTrailingSeparator) const
{
    return absolutePathAndName(withTrailingSeparator, true);
}

QString CPath::absolutePath(bool withTrailingSeparator, bool native) const
{
    if (isRootOnly())
        return root(true, native);
    if (hasParent())
        return parent().absolutePathAndName(withTrailingSeparator, native);
    return emptyPathText();
}

QString CPath::name() const
{
    return m_Components.isEmpty() ? emptyPathText() : m_Components.last();
}

QString CPath::baseName() const
{
    if (m_Components.isEmpty())
        return emptyPathText();
    if (isDotEntry(m_Components.last()))
        return m_Components.last();
    return QFileInfo(m_Components.last()).baseName();
}

QString CPath::suffix() const
{
    if (m_Components.isEmpty() || isDotEntry(m_Components.last()))
        return emptyPathText();
    return QFileInfo(m_Components.last()).suffix();
}

QString CPath::completeSuffix() const
{
    if (m_Components.isEmpty() || isDotEntry(m_Components.last()))
        return emptyPathText();
    return QFileInfo(m_Components.last()).completeSuffix();
}

QStringList CPath::components(bool withoutRoot) const
{
    if (withoutRoot || m_Root.isEmpty())
        return m_Components;
    QStringList result = m_Components;
    result.prepend(root(false, false));
    return result;
}

const QString& CPath::operator[](int index) const
{
    if (index < 0 || index >= size()) {
        klPrintAssert("(index >= 0) && (index < size())", __FILE__, __LINE__);
        return emptyTextReference();
    }
    if (m_Root.isEmpty())
        return m_Components.at(index);
    return index == 0 ? m_Root : m_Components.at(index - 1);
}

int CPath::indexOf(const QString& text, int from, Qt::CaseSensitivity cs) const
{
    if (isEmpty())
        return -1;
    if (from < 0 || from >= size()) {
        klPrintAssert("((from >= 0) && (from < size()))", __FILE__, __LINE__);
        return -1;
    }
    const QStringList elements = components(false);
    for (int i = from; i < elements.size(); ++i) {
        if (elements.at(i).compare(text, cs) == 0)
            return i;
    }
    return -1;
}

QString CPath::dbName() const
{
    if (m_Root == kSeparator && m_Components.isEmpty())
        return QString(kSeparator);
    return name();
}

QString CPath::dbPath() const
{
    if (isEmpty())
        return emptyPathText();
    if (isRootOnly())
        return m_Root == kSeparator ? emptyPathText() : root(true, false);
    if (hasRoot())
        return parent().absolutePathAndName(true, false);
    if (hasParent())
        return kSeparator + parent().absolutePathAndName(true, false);
    return QString(kSeparator);
}

QString CPath::dbPathAndName() const
{
    if (!hasRoot() && !m_Components.isEmpty())
        return kSeparator + relativePathAndName(true, false);
    return absolutePathAndName(true, false);
}

QByteArray CPath::toEncodedPathAndName() const
{
    return absolutePathAndName(false, true).toLocal8Bit();
}

QString CPath::toDecodedPathAndName() const
{
    const QByteArray encoded = toEncodedPathAndName();
    if (encoded.isNull())
        return QString();
    return QString::fromLocal8Bit(encoded.constData());
}

// ---- Editing ----------------------------------------------------------------

CPath& CPath::clear()
{
    m_Root = QString();
    m_Components.clear();
    return *this;
}

bool CPath::hasParent() const
{
    return size() > 1;
}

CPath CPath::parent() const
{
    CPath result(*this);
    if (hasParent())
        result.chop(1);
    return result;
}

CPath& CPath::chop(int n)
{
    for (int i = 0; i < n && !isEmpty(); ++i) {
        if (!m_Components.isEmpty())
            m_Components.removeLast();
        else
            m_Root = QString();
    }
    return *this;
}

CPath& CPath::removeAt(int index)
{
    if (!((index >= 0) && (index < size()))) {
        klPrintAssert("((index >= 0) && (index < size()))", __FILE__, __LINE__);
        return *this;
    }
    if (m_Root.isEmpty())
        m_Components.removeAt(index);
    else if (index == 0)
        m_Root = QString();
    else
        m_Components.removeAt(index - 1);
    return *this;
}

QString CPath::takeAt(int index)
{
    if (!((index >= 0) && (index < size()))) {
        klPrintAssert("((index >= 0) && (index < size()))", __FILE__, __LINE__);
        return emptyPathText();
    }
    QStringList elements = components(false);
    const QString taken = elements.takeAt(index);
    *this = CPath(elements);
    return taken;
}

CPath& CPath::setFirst(const QString& str)
{
    if (str.isEmpty()) {
        klPrintAssert("!str.isEmpty()", __FILE__, __LINE__);
        return *this;
    }
    if (isEmpty()) {
        *this = CPath(str);
        return *this;
    }
    QStringList elements = components(false);
    elements.first() = str;
    *this = CPath(elements);
    return *this;
}

CPath& CPath::replaceAt(int index, const QString& str)
{
    if (str.isEmpty()) {
        klPrintAssert("!str.isEmpty()", __FILE__, __LINE__);
        return *this;
    }
    if (!((index >= 0) && (index < size()))) {
        klPrintAssert("((index >= 0) && (index < size()))", __FILE__, __LINE__);
        return *this;
    }
    if (index == 0)
        return setFirst(str);
    QStringList elements = components(false);
    elements[index] = str;
    *this = CPath(elements);
    return *this;
}

CPath& CPath::setLast(const QString& str)
{
    if (str.isEmpty()) {
        klPrintAssert("!str.isEmpty()", __FILE__, __LINE__);
        return *this;
    }
    if (isEmpty()) {
        *this = CPath(str);
        return *this;
    }
    if (size() == 1)
        return setFirst(str);
    QStringList elements = components(false);
    elements.last() = str;
    *this = CPath(elements);
    return *this;
}

CPath& CPath::appendToLast(const QString& text)
{
    if (text.isEmpty())
        return *this;
    if (isRootOnly()) {
        *this = CPath(root(hasDiskRoot(), false) + text);
        return *this;
    }
    if (isEmpty())
        return setFirst(text);
    return setLast(name() + text);
}

CPath& CPath::append(const CPath& other)
{
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    if (other.hasUncRoot() || other.hasDiskRoot())
        return *this;
    m_Components += other.m_Components;
    normalize();
    return *this;
}

CPath& CPath::prepend(const CPath& other)
{
    if (hasRoot() && m_Root != kSeparator)
        return *this;
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    CPath result(other);
    result.append(*this);
    *this = result;
    return *this;
}

// ---- Validity ---------------------------------------------------------------

namespace {

// Separators and control characters: a name containing them is no single
// entry of its folder.
QString controlCharacterClass()
{
    QString set;
    for (int c = 0; c < 0x20; ++c)
        set += QStringLiteral("\\x{%1}").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return set;
}

const QRegularExpression& separatorOrControlPattern()
{
    static const QRegularExpression pattern(QStringLiteral("([/\\\\%1])").arg(controlCharacterClass()),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// 8.3 short names (PROGRA~1, ABCDEF~1.TXT) alias other entries on some file
// systems.
const QRegularExpression& shortNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\S{1,6})((~[0-9]){1})(((\\.{1})(\\S{0,3})){0,1})$"));
    return pattern;
}

// Reserved device names, names ending in blank or dot, and characters that
// some platform of the members does not allow.
const QRegularExpression& portablePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]|CLOCK\\$)$"
                       "|([\\s\\.]$|[<>:\"\\\\/\\|\\*\\?%1])"
                       "|([/\\\\])")
            .arg(controlCharacterClass()),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

bool CPath::isFileNameInvalid(const QString& fileName, bool strict)
{
    if (fileName.isEmpty()) {
        klPrintAssert("!fileName.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    // "." and ".." name the folder itself or its parent: accepted from another
    // member they would lead out of the folder they are meant to be in.
    if (isDotEntry(fileName))
        return true;

    if (!strict)
        return separatorOrControlPattern().match(fileName).hasMatch();

    if (fileName != fileName.normalized(QString::NormalizationForm_C))
        return true;
    if (shortNamePattern().match(fileName).hasMatch())
        return true;
    return portablePattern().match(fileName).hasMatch();
}

bool CPath::isInvalid(bool strict) const
{
    for (const QString& component : m_Components) {
        if (isFileNameInvalid(component, strict))
            return true;
    }
    return false;
}

bool CPath::isTooLong(bool) const
{
    static const int kMaxName = 255;
    static const int kMaxPath = 4096;
    if (isEmpty())
        return false;
    if (name().toLocal8Bit().size() > kMaxName)
        return true;
    if (absolutePathAndName(false, false).toLocal8Bit().size() > kMaxPath)
        return true;
    for (const QString& component : m_Components) {
        if (component.toLocal8Bit().size() > kMaxName)
            return true;
    }
    return false;
}

// ---- Relations --------------------------------------------------------------

bool CPath::isSubPath(const CPath& other, Qt::CaseSensitivity cs) const
{
    if (hasRoot() != other.hasRoot())
        return false;
    if (m_Root.compare(other.m_Root, cs) != 0)
        return false;
    if (other.m_Components.size() > m_Components.size())
        return false;
    for (int i = 0; i < other.m_Components.size(); ++i) {
        if (m_Components.at(i).compare(other.m_Components.at(i), cs) != 0)
            return false;
    }
    return true;
}

CPath CPath::relativeTo(const CPath& base, Qt::CaseSensitivity cs) const
{
    if (base.isEmpty())
        return *this;
    if (isEmpty())
        return base;
    if (hasRoot() != base.hasRoot())
        return base;

    QString a = absolutePathAndName(false, false);
    QString b = base.absolutePathAndName(false, false);
    if (isUncPath(a) != isUncPath(b))
        return base;

    if (hasDiskRoot() || base.hasDiskRoot()) {
        const QString driveA = driveSpec(a);
        QString driveB = driveSpec(b);
        const bool baseHadDrive = !driveB.isEmpty();
        if (!baseHadDrive)
            driveB = driveA;
        if (driveA != driveB)
            return base;
        a.remove(0, driveA.size());
        if (baseHadDrive)
            b.remove(0, driveB.size());
    }

    const QStringList la = a.split(kSeparator, Qt::SkipEmptyParts);
    const QStringList lb = b.split(kSeparator, Qt::SkipEmptyParts);
    int common = 0;
    while (common < la.size() && common < lb.size() && la.at(common).compare(lb.at(common), cs) == 0)
        ++common;

    QString text = QStringLiteral("../").repeated(lb.size() - common) + la.mid(common).join(kSeparator);
    if (text.isEmpty())
        text = QStringLiteral(".");
    return CPath(text);
}

CPath CPath::absoluteTo(const CPath& base) const
{
    if (hasUncRoot() || hasDiskRoot()) {
        if (!base.isRootOnly())
            return *this;
    } else if (!base.hasRoot()) {
        return *this;
    }

    CPath relative(relativePathAndName(false, false));
    if (hasUncRoot() && !relative.isEmpty())
        relative.removeAt(0);
    CPath result(base);
    result.append(relative);
    return result;
}

QList<QPair<QString, QString>> CPath::decomposed(bool dbForm, bool skipRoot, bool withTrailingSeparator,
                                                 bool native) const
{
    QList<QPair<QString, QString>> result;
    CPath p(*this);
    while (!p.isEmpty()) {
        if (skipRoot && p.isRootOnly())
            break;
        if (dbForm)
            result.prepend(qMakePair(p.dbPath(), p.dbName()));
        else
            result.prepend(qMakePair(p.absolutePath(withTrailingSeparator, native), p.name()));
        if (!p.hasParent())
            break;
        p = p.parent();
    }
    return result;
}

// ---- Free functions ---------------------------------------------------------

uint qHash(const CPath& path, uint)
{
    return qHash(path.absolutePathAndName(false, false), 0);
}

QDebug operator<<(QDebug dbg, const CPath& path)
{
    // QDebug quotes a QString itself (and leaves it bare under noquote()):
    // quotes of our own would double the ones it writes.
    dbg.nospace() << path.absolutePathAndName(false, false);
    return dbg;
}

QList<CPath> pathListFromStringList(const QStringList& list)
{
    QList<CPath> result;
    result.reserve(list.size());
    for (const QString& text : list)
        result.append(CPath(text));
    return result;
}
