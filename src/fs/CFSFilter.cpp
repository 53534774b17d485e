#include "fs/CFSFilter.h"

#include "fs/CFile.h"
#include "kernel/CGlobal.h"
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
        "^.*/~\\$\\$.*\\.~vsd$",
        "^.*/~.*\\.idlk$",
        "^.*(?:\\.lnk|\\.lock|\\.keldarine)$",
        "^.*/(?:\\._.*$|\\.smbdeleteAAA.*)$",
        "((^(.*)/(\\S{1,6})((~[0-9]){1})(((\\.{1})(\\S{0,3})){0,1})/(.*)$)|(^(.*)/\\S{1,6})((~[0-9]){1})(((\\.{1})(\\S{0,"
        "3})){0,1})$)",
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
    QList<QRegularExpression> filters;
    {
        QReadLocker locker(&m_Lock);
        filters = m_Filters;
    }
    for (const QRegularExpression& expression : filters) {
        if (expression.match(pathAndNameString).hasMatch())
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
    if (!m_Filters.contains(expression))
        m_Filters.append(expression);
    return true;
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
