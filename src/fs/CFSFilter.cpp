#include "fs/CFSFilter.h"

#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPlainPathText.h"
#include "misc/CStringHelper.h"

#include <QReadLocker>
#include <QTextStream>
#include <QWriteLocker>

KL_DEFINE_SINGLETON(CFSFilter, klFSFilter)

namespace {

QRegularExpression caseInsensitive(const QString& pattern)
{
    QRegularExpression expression;
    expression.setPattern(pattern);
    expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Whether a pattern means the same inside "(?:...)|(?:...)" as alone: no
// references to groups by number or name (numbers shift when patterns are
// joined), no recursion, no quoting that could run past its end, no verbs
// that belong at the start, no inline extended syntax whose comments would
// swallow what follows.
bool isJoinable(const QString& pattern)
{
    static const QRegularExpression unsafe(QStringLiteral(
        "\\\\[1-9gkQ]|\\(\\*|\\(\\?(?:P[=>]|R|&|\\||[-+]?[0-9])|\\(\\?[a-zA-Z^-]*x"));
    return !pattern.endsWith(QLatin1Char('\\')) && !unsafe.match(pattern).hasMatch();
}

} // namespace

QString errorMessage(const QRegularExpression& expression)
{
    return QStringLiteral("invalid filter expression: %1 - %2").arg(expression.pattern(), expression.errorString());
}

CFSFilter::CFSFilter()
{
    initialize();
}

CFSFilter::~CFSFilter() = default;

void CFSFilter::initialize()
{
    static const char* const builtIn[] = {
        "^.*/(?:\\.keldarine|~|\\.Trash|\\.Trashes|\\.TemporaryItems|\\.AppleDB|\\.AppleDesktop|\\.AppleDouble|"
        "\\.fseventsd|\\.Spotlight-V100|\\.dropbox\\.cache)(?:/.*)?$",
        "^.*/.*\\.docx\\.sb-[0-9a-zA-Z\\-]+(?:/.*)?$",
        "^/\\.tmp\\$(?:/.*)?$",
        "^.*/(?:desktop\\.ini|thumbs\\.db|ehthumbs\\.db|\\.DS_Store|\\.directory|Icon\r|\\.dropbox)$",
        "^.*/\\.~lock\\..+\\..+#$",
        "^.*/~\\$.*\\..{3,4}$",
        "^.*/ppt.*\\.tmp$",
        "^.*/Word Work File .*\\.tmp$",
        "^.*/~.*\\.tmp$",
        // A copy of the program's own on its way into a file.
        "^.*\\.~kl\\.~part$",
        "^.*/~\\$\\$.*\\.~vsd$",
        "^.*/~.*\\.idlk$",
        "^.*(?:\\.lnk|\\.lock|\\.keldarine)$",
        "^.*/(?:\\._.*$|\\.smbdeleteAAA.*)$",
        "((^(.*)/(\\S{1,6})((~[0-9]){1})(((\\.{1})(\\S{0,3})){0,1})/(.*)$)|(^(.*)/\\S{1,6})((~[0-9]){1})(((\\.{1})(\\S{0,"
        "3})){0,1})$)",
        // A backslash separates folders on other systems: such a name could
        // not be given back there. The scanner tells the person of each.
        "^.*[\\\\].*$",
        "^.*/\\.fuse_hidden.*$",
    };
    for (const char* pattern : builtIn)
        addFilter(QString::fromLatin1(pattern));
}

bool CFSFilter::isFiltered(const CPath& path) const
{
    const QString pathAndNameString = path.absolutePathAndName(false, false);
    if (!pathAndNameString.startsWith(QLatin1Char('/')))
        klPrintAssert("pathAndNameString.startsWith(\"/\")", __FILE__, __LINE__);
    return matchesAny(pathAndNameString);
}

bool CFSFilter::isFiltered(const QString& pathAndName) const
{
    // A scan asks this of every entry; parsing each text into a CPath only
    // to write it back unchanged cost more than the matching.
    if (pathAndName.size() < 2 || pathAndName.at(0) != QLatin1Char('/') || !isPlainPathText(pathAndName, 1))
        return isFiltered(CPath(pathAndName));
    return matchesAny(pathAndName);
}

bool CFSFilter::matchesAny(const QString& pathAndName) const
{
    // Copies share the compiled patterns, so matching runs outside the lock;
    // only copies are made here (a scan asks once per entry, and an empty
    // expression would cost an allocation each time).
    QReadLocker locker(&m_Lock);
    if (m_HasCombined) {
        const QRegularExpression combined(m_Combined);
        locker.unlock();
        return combined.match(pathAndName).hasMatch();
    }
    const QList<QRegularExpression> filters(m_Filters);
    locker.unlock();
    for (const QRegularExpression& expression : filters) {
        if (expression.match(pathAndName).hasMatch())
            return true;
    }
    return false;
}

bool CFSFilter::appendUnlocked(const QRegularExpression& expression)
{
    if (!expression.isValid()) {
        KL_WARNING << errorMessage(expression);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    if (!m_Filters.contains(expression)) {
        m_Filters.append(expression);
        combineUnlocked();
    }
    return true;
}

void CFSFilter::combineUnlocked()
{
    m_HasCombined = false;
    m_Combined = QRegularExpression();
    if (m_Filters.size() < 2)
        return;
    const QRegularExpression::PatternOptions options = m_Filters.first().patternOptions();
    if (options & QRegularExpression::ExtendedPatternSyntaxOption)
        return;
    QString joined;
    for (const QRegularExpression& expression : m_Filters) {
        if (expression.patternOptions() != options || !isJoinable(expression.pattern()))
            return;
        if (!joined.isEmpty())
            joined += QLatin1Char('|');
        joined += QStringLiteral("(?:") + expression.pattern() + QLatin1Char(')');
    }
    QRegularExpression combined(joined, options);
    if (!combined.isValid())
        return;
    combined.optimize();
    m_Combined = combined;
    m_HasCombined = true;
}

bool CFSFilter::addFilter(const QString& pattern)
{
    const QRegularExpression expression = caseInsensitive(pattern);
    if (!expression.isValid()) {
        KL_WARNING << errorMessage(expression);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    QWriteLocker locker(&m_Lock);
    return appendUnlocked(expression);
}

bool CFSFilter::addFilter(const QList<QRegularExpression>& list)
{
    QWriteLocker locker(&m_Lock);
    for (const QRegularExpression& expression : list) {
        if (!appendUnlocked(expression))
            return false;
    }
    return true;
}

int CFSFilter::count() const
{
    QReadLocker locker(&m_Lock);
    return m_Filters.size();
}

void CFSFilter::clear()
{
    QWriteLocker locker(&m_Lock);
    m_Filters.clear();
    combineUnlocked();
}

bool CFSFilter::loadFromFile(const CPath& file)
{
    CFSFilterFile filterFile;
    if (!filterFile.load(file))
        return false;
    return addFilter(filterFile.getFilter());
}

bool CFSFilterFile::load(const CPath& file)
{
    if (!CFile::exists(file))
        return false;
    CFile device(file);
    if (!device.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    m_Filters.clear();
    QTextStream stream(&device);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpression expression = caseInsensitive(CStringHelper::wildcardToRegExpSyntax(line));
        if (!expression.isValid()) {
            KL_WARNING << errorMessage(expression);
            continue;
        }
        if (!m_Filters.contains(expression))
            m_Filters.append(expression);
    }
    return !m_Filters.isEmpty();
}
