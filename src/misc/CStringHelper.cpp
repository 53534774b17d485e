#include "misc/CStringHelper.h"

#include "kernel/CGlobal.h"
#include "misc/CFormatsLocale.h"
#include "misc/CPath.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
constexpr qint64 s_KiB = 1024;
constexpr qint64 s_MiB = 1024 * s_KiB;
constexpr qint64 s_GiB = 1024 * s_MiB;

constexpr qint64 s_Second = 1000;
constexpr qint64 s_Minute = 60 * s_Second;
constexpr qint64 s_Hour = 60 * s_Minute;
constexpr qint64 s_Day = 24 * s_Hour;
constexpr qint64 s_Year = 365 * s_Day;

// The patterns' "%L1" gets the number already written in the formats' locale:
// a number argument would be written in Qt's default locale, which keeps the
// language of the start.
QString durationText(const char* pattern, double value, int fieldWidth, char format, int precision, QChar fillChar)
{
    return QCoreApplication::translate("CGuiHelper", pattern, nullptr, int(value))
        .arg(CFormatsLocale::locale().toString(value, format, precision), fieldWidth, fillChar);
}

QChar charAt(const QString& text, int position)
{
    // One past the end still reads, as the null character.
    return position < text.size() ? text.at(position) : QChar(0);
}
} // namespace

QString CStringHelper::byteUnitAsString(CStringHelper::ByteUnit unit)
{
    switch (unit) {
    case Bytes:
        return QCoreApplication::translate("CStringHelper", "Bytes");
    case Kilobytes:
        return QCoreApplication::translate("CStringHelper", "KB");
    case Megabytes:
        return QCoreApplication::translate("CStringHelper", "MB");
    case Gigabytes:
        return QCoreApplication::translate("CStringHelper", "GB");
    }
    KL_ASSERT(false);
    return QString();
}

qint64 CStringHelper::convertToBytes(double digits, CStringHelper::ByteUnit unit)
{
    switch (unit) {
    case Bytes:
        return qint64(digits);
    case Kilobytes:
        return qint64(digits * double(s_KiB));
    case Megabytes:
        return qint64(digits * double(s_MiB));
    case Gigabytes:
        return qint64(digits * double(s_GiB));
    }
    KL_ASSERT(false);
    return 0;
}

void CStringHelper::convertBytes(qint64 bytes, double& convertedBytes, CStringHelper::ByteUnit& convertedUnit)
{
    if (bytes < s_KiB) {
        convertedUnit = Bytes;
        convertedBytes = double(bytes);
    } else if (bytes < s_MiB) {
        convertedUnit = Kilobytes;
        convertedBytes = double(bytes) / double(s_KiB);
    } else if (bytes < s_GiB) {
        convertedUnit = Megabytes;
        convertedBytes = double(bytes) / double(s_MiB);
    } else {
        convertedUnit = Gigabytes;
        convertedBytes = double(bytes) / double(s_GiB);
    }
}

QString CStringHelper::bytesToTextRepresentation(qint64 bytes, int fieldWidth, char format, int precision,
                                                 QChar fillChar)
{
    double value = 0;
    ByteUnit unit = Bytes;
    convertBytes(bytes, value, unit);
    // A count of bytes is whole: "35 bytes", "1 byte", never "35.0 Bytes";
    // the larger units keep their decimals.
    const QLocale locale = CFormatsLocale::locale();
    if (unit == Bytes) {
        return QCoreApplication::translate("CStringHelper", "%L1 byte(s)", nullptr, int(qAbs(bytes)))
            .arg(locale.toString(bytes), fieldWidth, fillChar);
    }
    return QCoreApplication::translate("CStringHelper", "%L1 %2")
        .arg(locale.toString(value, format, precision), fieldWidth, fillChar)
        .arg(byteUnitAsString(unit));
}

QString CStringHelper::secToTextRepresentation(qint64 sec, int fieldWidth, char format, int precision, QChar fillChar)
{
    return msecToTextRepresentation(sec * 1000, fieldWidth, format, precision, fillChar);
}

QString CStringHelper::msecToTextRepresentation(qint64 msec, int fieldWidth, char format, int precision,
                                                QChar fillChar)
{
    if (msec < s_Second) {
        return QCoreApplication::translate("CGuiHelper", "%L1 millisecond(s)", nullptr, int(msec))
            .arg(CFormatsLocale::locale().toString(msec), fieldWidth, fillChar);
    }
    if (msec < s_Minute)
        return durationText("%L1 second(s)", double(msec) / double(s_Second), fieldWidth, format, precision, fillChar);
    if (msec < s_Hour)
        return durationText("%L1 minute(s)", double(msec) / double(s_Minute), fieldWidth, format, precision, fillChar);
    if (msec < s_Day)
        return durationText("%L1 hour(s)", double(msec) / double(s_Hour), fieldWidth, format, precision, fillChar);
    if (msec < s_Year)
        return durationText("%L1 day(s)", double(msec) / double(s_Day), fieldWidth, format, precision, fillChar);
    return durationText("%L1 year(s)", double(msec) / double(s_Year), fieldWidth, format, precision, fillChar);
}

QString CStringHelper::permissionsAsText(QFile::Permissions permissions)
{
    static const struct {
        QFile::Permission flag;
        QChar letter;
    } letters[] = {
        {QFile::ReadOwner, QLatin1Char('r')}, {QFile::WriteOwner, QLatin1Char('w')}, {QFile::ExeOwner, QLatin1Char('x')},
        {QFile::ReadGroup, QLatin1Char('r')}, {QFile::WriteGroup, QLatin1Char('w')}, {QFile::ExeGroup, QLatin1Char('x')},
        {QFile::ReadOther, QLatin1Char('r')}, {QFile::WriteOther, QLatin1Char('w')}, {QFile::ExeOther, QLatin1Char('x')},
    };
    QString text;
    text.reserve(9);
    for (const auto& entry : letters)
        text.append(permissions.testFlag(entry.flag) ? entry.letter : QLatin1Char('-'));
    return text;
}

QString CStringHelper::attributesAsText(quint32 attributes)
{
    QString text(QLatin1String(""));
    if (attributes & 0x1)
        text.append(QLatin1Char('H'));
    if (attributes & 0x2)
        text.append(QLatin1Char('R'));
    if (attributes & 0x4)
        text.append(QLatin1Char('S'));
    return text;
}

int CStringHelper::naturalCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs)
{
    const int length1 = s1.size();
    const int length2 = s2.size();
    int p1 = 0;
    int p2 = 0;
    while (p1 <= length1 && p2 <= length2) {
        QChar c1 = charAt(s1, p1);
        while (c1.isSpace())
            c1 = charAt(s1, ++p1);
        QChar c2 = charAt(s2, p2);
        while (c2.isSpace())
            c2 = charAt(s2, ++p2);

        if (c1.isDigit() && c2.isDigit()) {
            while (c1.digitValue() == 0)
                c1 = charAt(s1, ++p1);
            while (c2.digitValue() == 0)
                c2 = charAt(s2, ++p2);

            // The longer run of significant digits is the larger number; of
            // two runs of equal length the first differing digit decides.
            int weight = 0;
            for (int w1 = p1, w2 = p2; w1 <= length1 && w2 <= length2; ++w1, ++w2) {
                const QChar a1 = charAt(s1, w1);
                const QChar a2 = charAt(s2, w2);
                const bool digit1 = !a1.isNull() && a1.isDigit();
                const bool digit2 = !a2.isNull() && a2.isDigit();
                if (!digit1 && !digit2)
                    break;
                if (!digit1)
                    return -1;
                if (!digit2)
                    return 1;
                if (weight == 0 && a1 != a2)
                    weight = a1.unicode() < a2.unicode() ? -1 : 1;
            }
            if (weight != 0)
                return weight;
        }

        if (cs == Qt::CaseInsensitive) {
            if (!c1.isLower())
                c1 = c1.toLower();
            if (!c2.isLower())
                c2 = c2.toLower();
        }
        const int result = QString::localeAwareCompare(QString(c1), QString(c2));
        if (result < 0)
            return -1;
        if (result > 0)
            return 1;
        ++p1;
        ++p2;
    }
    return QString::compare(s1, s2, cs);
}

QString CStringHelper::shownText(const QString& text)
{
    const auto steers = [](ushort u) {
        return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&steers](QChar c) { return steers(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (steers(c.unicode()))
            shown += QStringLiteral("[U+%1]").arg(uint(c.unicode()), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

bool CStringHelper::isAsciiString(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 127)
            return false;
    }
    return true;
}

QString CStringHelper::wildcardToRegExpSyntax(const QString& wildcard)
{
    QString text = wildcard;
    // A backslash leaves the quoting, stands as an escaped backslash and
    // re-enters it: doubled inside \Q...\E it would match two backslashes,
    // and followed by E it would end the quoting early.
    text.replace(QLatin1String("\\"), QLatin1String("\\E\\\\\\Q"));
    text.replace(QLatin1String("?"), QLatin1String("\\E.\\Q"));
    text.replace(QLatin1String("*"), QLatin1String("\\E.*\\Q"));
    text.replace(QLatin1String("["), QLatin1String("\\E[\\Q"));
    text.replace(QLatin1String("]"), QLatin1String("\\E]\\Q"));
    return QLatin1String("^\\Q") + text + QLatin1String("\\E$");
}

QString CStringHelper::versionNumberAsText(quint32 versionID, quint32 versionNumber, const QMap<uint, uint>& numbers)
{
    if (versionNumber != 0)
        return QString::number(versionNumber);
    return QCoreApplication::translate("CStringHelper", "%1 (*)").arg(numbers.value(versionID, 0));
}

QString CStringHelper::computeUserInitials(const QString& displayName)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        return QLatin1String("");
    if (name.size() <= 2)
        return name;
    const int lastBlank = name.lastIndexOf(QLatin1Char(' '));
    const QChar second = lastBlank >= 0 ? name.at(lastBlank + 1) : name.at(1);
    return QString(name.at(0)) + second;
}

quint32 CStringHelper::sdbmHash(const char* data, int length)
{
    if (!data || length <= 0)
        return 0;
    quint32 hash = 0;
    for (int i = 0; i < length && data[i] != 0; ++i)
        hash = hash * 65599u + quint32(static_cast<unsigned char>(data[i]));
    return hash;
}

quint32 CStringHelper::fnv1aHash(const char* data, int length)
{
    if (!data || length == 0)
        return 0;
    quint32 hash = 2166136261u;
    for (int i = 0; i < length && data[i] != 0; ++i) {
        hash ^= quint32(static_cast<unsigned char>(data[i]));
        hash *= 16777619u;
    }
    return hash;
}

const QList<QPair<QString, QStringList>>& CStringHelper::assetSuffixLists()
{
    // Built once; the first callers may race, the guarded static settles it.
    static const QList<QPair<QString, QStringList>> lists = {
        {QStringLiteral("archive"),
         {"7z", "ace", "apk", "arc", "arj", "bz2", "cab", "gz", "jar", "lzh", "lz", "par", "par2", "rar", "tar", "tgz",
          "tib", "xz", "z", "zip"}},
        {QStringLiteral("audio"),
         {"aac", "aif", "aiff", "ape", "alac", "ast", "cdda", "flac", "m4a", "mp2", "mp3", "mpc", "oga", "ra", "swa",
          "tak", "tta", "wav", "wave", "wma", "wv"}},
        {QStringLiteral("code"),
         {"as", "coffee", "c", "cc", "cpp", "cs", "css", "cxx", "h", "hpp", "htm", "html", "inc", "ini", "java", "js",
          "lua", "m", "mhtml", "pas", "php", "phtml", "rb", "rss", "vb", "vbs", "xhtml", "xmml"}},
        {QStringLiteral("database"), {"accdb", "accde", "fdb", "db", "odb"}},
        {QStringLiteral("font"), {"eot", "fon", "otf", "ttc", "ttf", "woff"}},
        {QStringLiteral("image"),
         {"ani", "b3d", "bmp", "cr2", "crw", "cur", "dcx", "dds", "dip", "eps", "gif", "icl", "icns", "ico", "j2k",
          "jp2", "jpc", "jpe", "jpeg", "jpf", "jpg", "jpx", "mng", "png", "psd", "svg", "svgz", "tga", "tif", "tiff",
          "war"}},
        {QStringLiteral("layout"),
         {"3dmlw", "ai", "ait", "ccc", "ccm", "ccs", "cad", "fm", "idml", "indd", "indt", "qxd"}},
        {QStringLiteral("pdf"), {"pdf"}},
        {QStringLiteral("presentaion"),
         {"key", "keynote", "odp", "otp", "pez", "pot", "pps", "ppt", "pptx", "shw", "slp", "thmx"}},
        {QStringLiteral("spreadsheet"), {"123", "ods", "ots", "wks", "xls", "xlsx"}},
        {QStringLiteral("text"), {"asc", "csv", "txt", "log"}},
        {QStringLiteral("text_document"), {"doc", "docx", "odm", "odt", "ott", "rst", "pages"}},
        {QStringLiteral("video"),
         {"3gp", "aaf", "asf", "avi", "fla", "flv", "m1v", "m2v", "m4v", "mkv", "mov", "mp4", "mpeg", "mpg", "nsv",
          "ogg", "ogv", "rm", "ts", "swf", "wmv"}},
    };
    return lists;
}

QString CStringHelper::fileNameToAssetName(const QString& fileName, const QString& prefix)
{
    const QString suffix = CPath(fileName).suffix().toLower();
    if (!suffix.isEmpty()) {
        for (const auto& list : assetSuffixLists()) {
            if (list.second.contains(suffix))
                return prefix + list.first;
        }
    }
    return prefix + QLatin1String("default");
}
