// The program's stateless text functions: display texts of byte counts and
// durations, the natural order of names, permission and attribute letters,
// wildcards as regular expressions, version-number texts, user initials,
// string hashes and id lists for SQL. All static; the class is a QObject so
// that QML can call the invokable ones.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <type_traits>

class CStringHelper : public QObject
{
    Q_OBJECT

public:
    // A fixed underlying type: values from QML or the database may lie outside.
    enum ByteUnit : int {
        Bytes = 0,
        Kilobytes = 1,
        Megabytes = 2,
        Gigabytes = 3,
    };
    Q_ENUM(ByteUnit)

    explicit CStringHelper(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // ---- Byte counts (powers of 1024) ----
    Q_INVOKABLE static QString byteUnitAsString(CStringHelper::ByteUnit unit);
    // digits × the unit's factor, truncated toward zero.
    Q_INVOKABLE static qint64 convertToBytes(double digits, CStringHelper::ByteUnit unit);
    // The largest unit below which the count falls, and the count in it.
    Q_INVOKABLE static void convertBytes(qint64 bytes, double& convertedBytes, CStringHelper::ByteUnit& convertedUnit);
    Q_INVOKABLE static QString bytesToTextRepresentation(qint64 bytes, int fieldWidth = 0, char format = 'f',
                                                         int precision = 1, QChar fillChar = QLatin1Char(' '));

    // ---- Durations ----
    Q_INVOKABLE static QString secToTextRepresentation(qint64 sec, int fieldWidth = 0, char format = 'f',
                                                       int precision = 1, QChar fillChar = QLatin1Char(' '));
    Q_INVOKABLE static QString msecToTextRepresentation(qint64 msec, int fieldWidth = 0, char format = 'f',
                                                        int precision = 1, QChar fillChar = QLatin1Char(' '));

    // ---- Letter codes ----
    // "rwxr-xr-x" style: owner, group, others.
    Q_INVOKABLE static QString permissionsAsText(QFile::Permissions permissions);
    // "H", "R", "S" for the file attribute flags 1, 2 and 4, in that order.
    // Takes the attribute flags of the file-information class as their number.
    Q_INVOKABLE static QString attributesAsText(quint32 attributes);

    // ---- Ordering and checks ----
    // Digit runs compare by value, white space is skipped; ties are broken
    // by the plain comparison, so the order is total.
    static int naturalCompare(const QString& s1, const QString& s2, Qt::CaseSensitivity cs);
    static bool isAsciiString(const QString& text);
    // Text that another member, a server or the disk names, as the program
    // shows it: each mark that steers the direction of text (U+202A to
    // U+202E, U+2066 to U+2069, U+200E, U+200F and U+061C) as its code
    // "[U+202E]", so that the characters stand in the order they were typed
    // and nothing of a name turns the text beside it ("invoice\u202Efdp.exe"
    // would read as "invoiceexe.pdf"). Only what is shown changes; the text
    // itself is kept as given. The window's rows (ShownText.qml) draw the
    // same.
    Q_INVOKABLE static QString shownText(const QString& text);

    // A file-name wildcard (*, ?, [...]) as an anchored Perl-compatible
    // pattern; everything else matches literally.
    static QString wildcardToRegExpSyntax(const QString& wildcard);

    // The version number, or for a version without one the number the map
    // holds for its id followed by " (*)".
    static QString versionNumberAsText(quint32 versionID, quint32 versionNumber, const QMap<uint, uint>& numbers);

    // At most two characters: first letter of the first and of the last word.
    static QString computeUserInitials(const QString& displayName);

    // 32-bit hashes over the bytes up to length or the first zero byte.
    static quint32 sdbmHash(const char* data, int length);
    // Standard FNV-1a; stored in the database, so it must stay exact.
    static quint32 fnv1aHash(const char* data, int length);

    // Decimal texts of the elements of a list or set of integers or enums.
    template <typename Container>
    static QStringList intContainerToStringList(const Container& container)
    {
        QStringList result;
        result.reserve(int(container.size()));
        for (const auto& element : container)
            result.append(numberText(element));
        return result;
    }
    template <typename Container>
    static QString intContainerToString(const Container& container, const QString& separator)
    {
        return intContainerToStringList(container).join(separator);
    }

    // The file-type icon of a file name: prefix + one of fourteen asset
    // names chosen by the name's suffix.
    static QString fileNameToAssetName(const QString& fileName, const QString& prefix);
    // The suffix lists in the order they are tested, with their asset name.
    static const QList<QPair<QString, QStringList>>& assetSuffixLists();

private:
    template <typename T>
    static QString numberText(const T& value)
    {
        if constexpr (std::is_enum_v<T>)
            return QString::number(static_cast<std::underlying_type_t<T>>(value));
        else
            return QString::number(value);
    }
};
