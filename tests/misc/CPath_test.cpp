#include "misc/CPath.h"

#include "support/CLogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

// Makes the local 8-bit encoding UTF-8 for one test, whatever LC_ALL says.
class Utf8Locale
{
public:
    Utf8Locale() : m_Previous(QTextCodec::codecForLocale()) { QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8")); }
    ~Utf8Locale() { QTextCodec::setCodecForLocale(m_Previous); }

private:
    QTextCodec* m_Previous;
};

} // namespace

// ---- Parsing and normalisation ----------------------------------------------

TEST(CPathParsing, normalisesRootsAndNames)
{
    struct Case
    {
        const char* input;
        const char* root;
        QStringList components;
        const char* text; // absolutePathAndName(false, false)
    };
    const Case cases[] = {
        {"/home//user/./docs/", "/", {"home", "user", "docs"}, "/home/user/docs"},
        {"/../a", "/", {"a"}, "/a"},
        {"a/../../b", "", {"..", "b"}, "../b"},
        {".", "", {"."}, "."},
        {"a/..", "", {"."}, "."},
        {"/a/../..", "/", {}, "/"},
        {"/a/b/../../../c", "/", {"c"}, "/c"},
        {"./a/./b", "", {"a", "b"}, "a/b"},
        {"../../x", "", {"..", "..", "x"}, "../../x"},
        {"d:/Temp", "D:", {"Temp"}, "D:/Temp"},
        {"d:", "D:", {}, "D:/"},
        {"//server/share/x", "//SERVER", {"share", "x"}, "//SERVER/share/x"},
        {"//./x", "/", {"x"}, "/x"},
        {"//", "/", {}, "/"},
        {"/", "/", {}, "/"},
        {"a\\b", "", {"a\\b"}, "a\\b"},
        {"d:x", "", {"d:x"}, "d:x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const CPath path(str(c.input));
        EXPECT_EQ(path.root(), str(c.root));
        EXPECT_EQ(path.components(true), c.components);
        EXPECT_EQ(path.absolutePathAndName(false, false), str(c.text));
    }
}

TEST(CPathParsing, keepsTrailingSeparatorOnlyWhenAsked)
{
    const CPath path("/home//user/./docs/");
    EXPECT_EQ(path.absolutePathAndName(true, false), QStringLiteral("/home/user/docs/"));
    EXPECT_EQ(path.relativePathAndName(true, false), QStringLiteral("home/user/docs/"));
    EXPECT_EQ(CPath("/").absolutePathAndName(true, false), QStringLiteral("/"));
}

TEST(CPathParsing, emptyTextGivesEmptyPathWithEmptyNonNullTexts)
{
    const CPath path(QString{});
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(path.size(), 0);
    EXPECT_EQ(path, CPath());
    for (const QString& text : {path.absolutePathAndName(), path.relativePathAndName(), path.name(), path.dbPath(),
                                path.dbPathAndName(), path.root(true), path.absolutePath()}) {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(text.isNull());
    }
}

TEST(CPathParsing, reportsUncRootWithoutHost)
{
    CLogCapture catcher;
    const CPath path("///");
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(catcher.assertions(QStringLiteral("!components.isEmpty()")), 1);
}

TEST(CPathParsing, dropsByteOrderMarkAtStartOfName)
{
    const CPath path(QStringLiteral("/a/") + QChar(0xFEFF) + QStringLiteral("b/") + QChar(0xFEFF));
    EXPECT_EQ(path.components(true), (QStringList{"a", "b"}));
}

TEST(CPathParsing, buildsFromOtherSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/f.txt");
    EXPECT_EQ(CPath(QFileInfo(file)).absolutePathAndName(), file);
    EXPECT_EQ(CPath(QDir(dir.path())).absolutePathAndName(), dir.path());
    EXPECT_EQ(CPath(QFile(QStringLiteral("rel/f.txt"))).absolutePathAndName(), QStringLiteral("rel/f.txt"));
    EXPECT_EQ(CPath(QUrl::fromLocalFile(file)).absolutePathAndName(), file);
    EXPECT_EQ(CPath(QLatin1String("/x/y")), CPath(QStringLiteral("/x/y")));
    EXPECT_EQ(CPath("/\xC3\xA9t\xC3\xA9").name(), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_TRUE(CPath(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(CPathParsing, rejectsRemoteUrl)
{
    CLogCapture catcher;
    EXPECT_TRUE(CPath::fromNative(QUrl(QStringLiteral("https://example.com/a"))).isEmpty());
    EXPECT_EQ(catcher.assertions(QStringLiteral("url.isLocalFile()")), 1);
}

TEST(CPathParsing, rootFormPredicates)
{
    EXPECT_TRUE(CPath::isUncPath("//srv/x"));
    EXPECT_FALSE(CPath::isUncPath("//./x"));
    EXPECT_FALSE(CPath::isUncPath("//"));
    EXPECT_TRUE(CPath::isRootPath("/x"));
    EXPECT_FALSE(CPath::isRootPath("//srv"));
    EXPECT_TRUE(CPath::isDriveLetterPath("D:/x"));
    EXPECT_FALSE(CPath::isDriveLetterPath("D:"));
    EXPECT_FALSE(CPath::isDriveLetterPath("D:x"));
    EXPECT_FALSE(CPath::isDriveLetterPath(QString::fromUtf8("\xC3\xA4:/x")));
    EXPECT_EQ(CPath::driveSpec("d:"), QStringLiteral("d:"));
    EXPECT_EQ(CPath::driveSpec("d:/x"), QStringLiteral("d:"));
    EXPECT_TRUE(CPath::driveSpec("d:x").isEmpty());
    EXPECT_TRUE(CPath::isAbsolutePath("/x"));
    EXPECT_TRUE(CPath::isAbsolutePath("c:/x"));
    EXPECT_FALSE(CPath::isAbsolutePath("x/y"));
}

// ---- Text forms ---------------------------------------------------------------

TEST(CPathText, databaseForms)
{
    struct Case
    {
        const char* path;
        const char* dbPathAndName;
        const char* dbPath;
        const char* dbName;
    };
    const Case cases[] = {
        {"a/b", "/a/b/", "/a/", "b"},
        {"a", "/a/", "/", "a"},
        {"a/b/c", "/a/b/c/", "/a/b/", "c"},
        {"/", "/", "", "/"},
        {"/x/y", "/x/y/", "/x/", "y"},
        {"/x", "/x/", "/", "x"},
        {"D:", "D:/", "D:/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CPath path(str(c.path));
        EXPECT_EQ(path.dbPathAndName(), str(c.dbPathAndName));
        EXPECT_EQ(path.dbPath(), str(c.dbPath));
        EXPECT_EQ(path.dbName(), str(c.dbName));
    }
}

TEST(CPathText, nameParts)
{
    const CPath archive("/x/archive.tar.gz");
    EXPECT_EQ(archive.name(), QStringLiteral("archive.tar.gz"));
    EXPECT_EQ(archive.baseName(), QStringLiteral("archive"));
    EXPECT_EQ(archive.suffix(), QStringLiteral("gz"));
    EXPECT_EQ(archive.completeSuffix(), QStringLiteral("tar.gz"));

    const CPath up("../..");
    EXPECT_EQ(up.baseName(), QStringLiteral(".."));
    EXPECT_TRUE(up.suffix().isEmpty());
    EXPECT_TRUE(up.completeSuffix().isEmpty());
    EXPECT_TRUE(CPath("/").name().isEmpty());
}

TEST(CPathText, absolutePathIsTheHoldingFolder)
{
    EXPECT_EQ(CPath("/a/b").absolutePath(), QStringLiteral("/a"));
    EXPECT_EQ(CPath("/a/b").absolutePath(true), QStringLiteral("/a/"));
    EXPECT_EQ(CPath("/a").absolutePath(), QStringLiteral("/"));
    EXPECT_EQ(CPath("/").absolutePath(), QStringLiteral("/"));
    EXPECT_EQ(CPath("D:").absolutePath(), QStringLiteral("D:/"));
    EXPECT_TRUE(CPath("a").absolutePath().isEmpty());
}

TEST(CPathText, elementsAndIndex)
{
    const CPath path("/a/b/a");
    EXPECT_EQ(path.size(), 4);
    EXPECT_EQ(path.components(false), (QStringList{"/", "a", "b", "a"}));
    EXPECT_EQ(path[0], QStringLiteral("/"));
    EXPECT_EQ(path[3], QStringLiteral("a"));
    EXPECT_EQ(path.indexOf("a"), 1);
    EXPECT_EQ(path.indexOf("a", 2), 3);
    EXPECT_EQ(path.indexOf("B", 0, Qt::CaseInsensitive), 2);
    EXPECT_EQ(path.indexOf("B"), -1);
    EXPECT_EQ(CPath().indexOf("a"), -1);

    CLogCapture catcher;
    EXPECT_TRUE(path[4].isEmpty());
    EXPECT_EQ(path.indexOf("a", 7), -1);
    EXPECT_EQ(catcher.assertions(QStringLiteral("(index >= 0) && (index < size())")), 1);
    EXPECT_EQ(catcher.assertions(QStringLiteral("((from >= 0) && (from < size()))")), 1);
}

TEST(CPathText, encodedFormRoundTrips)
{
    Utf8Locale utf8;
    const CPath path(QString::fromUtf8("/tmp/\xC3\xA4rger \xE2\x82\xAC"));
    EXPECT_EQ(path.toEncodedPathAndName(), QByteArray("/tmp/\xC3\xA4rger \xE2\x82\xAC"));
    EXPECT_EQ(path.toDecodedPathAndName(), path.absolutePathAndName());
    EXPECT_EQ(CPath::fromEncodedPathAndName(path.toEncodedPathAndName()), path);
    EXPECT_EQ(CPath::fromEncodedPathAndName(QByteArray("/a\0/b", 5)), CPath("/a"));
    EXPECT_TRUE(CPath::fromEncodedPathAndName(QByteArray()).isEmpty());
}

TEST(CPathText, debugOutputQuotesThePathOnceLikeAString)
{
    const struct {
        const char* path;
        bool noquote;
        const char* expected;
    } cases[] = {
        {"/a", false, "\"/a\""},
        {"/a", true, "/a"},
        {"/a/b", false, "\"/a/b\""},
        {"/a/b", true, "/a/b"},
        {"/say \"hi\"", false, "\"/say \\\"hi\\\"\""},  // escaped as in a QString
        {"", false, "\"\""},
    };
    for (const auto& c : cases) {
        QString out;
        {
            QDebug debug(&out);
            if (c.noquote)
                debug.noquote();
            debug << CPath(c.path);
        }
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.path << ' ' << c.noquote;
    }
}

TEST(CPathText, equalPathsHashAlikeAndTravelInVariants)
{
    QSet<CPath> set;
    set.insert(CPath("/a//b/"));
    set.insert(CPath("/a/./b"));
    set.insert(CPath("/A/b"));
    EXPECT_EQ(set.size(), 2);

    const QVariant v = QVariant::fromValue(CPath("/x"));
    EXPECT_EQ(v.value<CPath>(), CPath("/x"));
}

// ---- Editing ----------------------------------------------------------------

TEST(CPathEditing, removeChopAndTake)
{
    EXPECT_EQ(CPath("/a/b/c").removeAt(1), CPath("/b/c"));
    CPath relative = CPath("/a/b/c").removeAt(0);
    EXPECT_FALSE(relative.hasRoot());
    EXPECT_EQ(relative, CPath("a/b/c"));
    EXPECT_EQ(CPath("/a").chop(1), CPath("/"));
    EXPECT_TRUE(CPath("/").chop(1).isEmpty());
    EXPECT_TRUE(CPath("/a/b").chop(10).isEmpty());

    CPath a("/a");
    EXPECT_EQ(a.takeAt(1), QStringLiteral("a"));
    EXPECT_EQ(a, CPath("/"));
    CPath ab("a/b");
    EXPECT_EQ(ab.takeAt(0), QStringLiteral("a"));
    EXPECT_EQ(ab, CPath("b"));
}

TEST(CPathEditing, parentWalksUp)
{
    EXPECT_EQ(CPath("/a").parent(), CPath("/"));
    EXPECT_EQ(CPath("a").parent(), CPath("a"));
    EXPECT_EQ(CPath("/").parent(), CPath("/"));
    EXPECT_FALSE(CPath("a").hasParent());
    EXPECT_TRUE(CPath("a/b").hasParent());
}

TEST(CPathEditing, replacingElementsRebuildsThePath)
{
    EXPECT_EQ(CPath("/a/b").setLast("x/y"), CPath("/a/x/y"));
    EXPECT_EQ(CPath("/a/b").setLast(".."), CPath("/"));
    EXPECT_EQ(CPath("/a/b").setFirst("D:"), CPath("D:/a/b"));
    EXPECT_EQ(CPath("a/b").setFirst("c"), CPath("c/b"));
    EXPECT_EQ(CPath().setFirst("x"), CPath("x"));
    EXPECT_EQ(CPath("a").setLast("z"), CPath("z"));
    EXPECT_EQ(CPath("/a/b/c").replaceAt(2, "q"), CPath("/a/q/c"));
    EXPECT_EQ(CPath("/x/file.ini").appendToLast("-tmp"), CPath("/x/file.ini-tmp"));
    EXPECT_EQ(CPath("/").appendToLast("x"), CPath("/x"));
    EXPECT_EQ(CPath("D:").appendToLast("x"), CPath("D:/x"));
    EXPECT_EQ(CPath("/a").appendToLast(""), CPath("/a"));
}

TEST(CPathEditing, misuseIsReportedAndChangesNothing)
{
    CLogCapture catcher;
    CPath path("/a/b");
    path.setFirst("");
    path.setLast("");
    path.replaceAt(1, "");
    EXPECT_EQ(catcher.assertions(QStringLiteral("!str.isEmpty()")), 3);
    path.replaceAt(5, "x");
    path.removeAt(-1);
    EXPECT_TRUE(path.takeAt(3).isEmpty());
    EXPECT_EQ(catcher.assertions(QStringLiteral("((index >= 0) && (index < size()))")), 3);
    EXPECT_EQ(path, CPath("/a/b"));
}

TEST(CPathEditing, appendAndPrepend)
{
    EXPECT_EQ(CPath("/a").append(CPath("b/c")), CPath("/a/b/c"));
    EXPECT_EQ(CPath("/a").append(CPath("/b")), CPath("/a/b"));
    EXPECT_EQ(CPath("/a").append(CPath("D:/x")), CPath("/a"));
    EXPECT_EQ(CPath("/a").append(CPath("//SRV/x")), CPath("/a"));
    EXPECT_EQ(CPath().append(CPath("D:/x")), CPath("D:/x"));
    EXPECT_EQ(CPath("/a/b").append(CPath("../../../c")), CPath("/c"));
    EXPECT_EQ(CPath("a/b").prepend(CPath("/base")), CPath("/base/a/b"));
    EXPECT_EQ(CPath("/a/b").prepend(CPath("/base")), CPath("/base/a/b"));
    EXPECT_EQ(CPath("D:/a").prepend(CPath("/base")), CPath("D:/a"));
    EXPECT_EQ(CPath("a").prepend(CPath()), CPath("a"));
    EXPECT_EQ(CPath().prepend(CPath("/x")), CPath("/x"));
}

TEST(CPathEditing, elementListRebuildsEveryPath)
{
    for (const char* text : {"/a/b", "D:/a", "//SRV/share/x", "a/b", "../x", "/", "D:", "."}) {
        SCOPED_TRACE(text);
        const CPath path(text);
        EXPECT_EQ(CPath(path.components(false)), path);
    }
    EXPECT_TRUE(CPath(QStringList{}).isEmpty());
}

// ---- Validity ---------------------------------------------------------------

TEST(CPathValidity, strictRulesKeepNamesPortable)
{
    struct Case
    {
        QString name;
        bool invalid;
    };
    const Case cases[] = {
        {"CON", true},
        {"con", true},
        {"Lpt1", true},
        {"CLOCK$", true},
        {"nul", true},
        {"COM9", true},
        {"CON.txt", false},
        {"COM0", false},
        {"LPT10", false},
        {"name ", true},
        {"name.", true},
        {"a:b", true},
        {"a*b", true},
        {"a?b", true},
        {"a<b", true},
        {"a|b", true},
        {"a\"b", true},
        {"a\tb", true},
        {"a/b", true},
        {"a\\b", true},
        {"PROGRA~1", true},
        {"ABCDEF~1.TXT", true},
        {"ABCDEFG~1", false},
        {"AB~12", false},
        {QString::fromUtf8("e\xCC\x81t\xC3\xA9"), true},     // decomposed accent
        {QString::fromUtf8("\xC3\xA9t\xC3\xA9"), false},      // precomposed
        {"report 2024.pdf", false},
        {".hidden", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CPath::isFileNameInvalid(c.name, true), c.invalid);
    }
}

TEST(CPathValidity, lenientRulesOnlyRejectSeparatorsAndControls)
{
    struct Case
    {
        QString name;
        bool invalid;
    };
    const Case cases[] = {
        {"a:b", false},
        {"CON", false},
        {"name.", false},
        {"PROGRA~1", false},
        {"a/b", true},
        {"a\\b", true},
        {QStringLiteral("a") + QChar(0x1F), true},
        {QStringLiteral("a") + QChar(0x00) + QStringLiteral("b"), true},
        {"a\nb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CPath::isFileNameInvalid(c.name, false), c.invalid);
    }
}

TEST(CPathValidity, rejectsDotEntriesInBothModes)
{
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict);
        EXPECT_TRUE(CPath::isFileNameInvalid(".", strict));
        EXPECT_TRUE(CPath::isFileNameInvalid("..", strict));
        EXPECT_FALSE(CPath::isFileNameInvalid("...x", strict));
        EXPECT_TRUE(CPath("../etc").isInvalid(strict));
    }
}

TEST(CPathValidity, emptyNameIsReportedAndInvalid)
{
    CLogCapture catcher;
    EXPECT_TRUE(CPath::isFileNameInvalid(QString(), false));
    EXPECT_TRUE(CPath::isFileNameInvalid(QString(), true));
    EXPECT_EQ(catcher.assertions(QStringLiteral("!fileName.isEmpty()")), 2);
}

TEST(CPathValidity, pathIsInvalidWhenAnyNameIs)
{
    EXPECT_FALSE(CPath("/home/user/docs").isInvalid(true));
    EXPECT_TRUE(CPath("/home/CON/docs").isInvalid(true));
    EXPECT_FALSE(CPath("/home/CON/docs").isInvalid(false));
    EXPECT_FALSE(CPath("/").isInvalid(true));
    EXPECT_FALSE(CPath("D:").isInvalid(true));
}

TEST(CPathValidity, lengthLimitsCountBytes)
{
    Utf8Locale utf8;
    EXPECT_FALSE(CPath().isTooLong());
    EXPECT_FALSE(CPath(QStringLiteral("/x/") + QString(255, 'a')).isTooLong());
    EXPECT_TRUE(CPath(QStringLiteral("/x/") + QString(256, 'a')).isTooLong());
    EXPECT_TRUE(CPath(QStringLiteral("/x/") + QString(256, 'a') + QStringLiteral("/y")).isTooLong());
    EXPECT_TRUE(CPath(QStringLiteral("/x/") + QString(100, QChar(0x20AC))).isTooLong());

    // 16 names of 255 bytes and their separators: exactly 4096 bytes.
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names.append(QString(255, QChar('a' + i)));
    const QString exact = QStringLiteral("/") + names.join('/');
    ASSERT_EQ(exact.size(), 4096);
    EXPECT_FALSE(CPath(exact).isTooLong());
    EXPECT_TRUE(CPath(exact + QStringLiteral("/b")).isTooLong());
}

// ---- Relations --------------------------------------------------------------

TEST(CPathRelations, subPaths)
{
    EXPECT_TRUE(CPath("/a/b").isSubPath(CPath("/a")));
    EXPECT_TRUE(CPath("/a").isSubPath(CPath("/a")));
    EXPECT_FALSE(CPath("/a").isSubPath(CPath("/a/b")));
    EXPECT_FALSE(CPath("/ab").isSubPath(CPath("/a")));
    EXPECT_FALSE(CPath("/A/b").isSubPath(CPath("/a")));
    EXPECT_TRUE(CPath("/A/b").isSubPath(CPath("/a"), Qt::CaseInsensitive));
    EXPECT_FALSE(CPath("a/b").isSubPath(CPath("/a")));
    EXPECT_TRUE(CPath("a/b").isSubPath(CPath()));
}

TEST(CPathRelations, relativeForms)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* result;
        bool relative;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/x", "../b/c", true},
        {"/a", "/a/b/c", "../..", true},
        {"/a/b", "/a/b", ".", true},
        {"/a/b", "/", "a/b", true},
        {"a/b", "/x", "/x", false},
        {"/a/b", "", "/a/b", false},
        {"", "/x", "/x", false},
        {"D:/a/b", "D:/a", "b", true},
        {"D:/a/b", "/a", "b", true},
        {"D:/a/b", "E:/a", "E:/a", false},
        {"//SRV/s/a", "/s", "/s", false},
        {"//SRV/s/a", "//SRV/s", "a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + c.base);
        const CPath result = CPath(c.path).relativeTo(CPath(c.base));
        EXPECT_EQ(result, CPath(c.result));
        EXPECT_EQ(!result.hasRoot(), c.relative);
    }
    EXPECT_EQ(CPath("/A/b/c").relativeTo(CPath("/a/x"), Qt::CaseInsensitive), CPath("../b/c"));
    EXPECT_EQ(CPath("/a/b").relativeTo(CPath("/a/b")).components(), QStringList{"."});
}

TEST(CPathRelations, absoluteForms)
{
    EXPECT_EQ(CPath("a/b").absoluteTo(CPath("/space")), CPath("/space/a/b"));
    EXPECT_EQ(CPath("/a/b").absoluteTo(CPath("/space")), CPath("/space/a/b"));
    EXPECT_EQ(CPath("a/b").absoluteTo(CPath("rel")), CPath("a/b"));
    EXPECT_EQ(CPath("D:/a").absoluteTo(CPath("/space")), CPath("D:/a"));
    EXPECT_EQ(CPath("D:/a").absoluteTo(CPath("/")), CPath("/a"));
    EXPECT_EQ(CPath("//SRV/share/x").absoluteTo(CPath("/")), CPath("/x"));
}

TEST(CPathRelations, decomposition)
{
    using Pairs = QList<QPair<QString, QString>>;
    auto pair = [](const char* a, const char* b) { return qMakePair(QString::fromUtf8(a), QString::fromUtf8(b)); };

    EXPECT_EQ(CPath("/a/b").decomposed(true, false, false, false), (Pairs{pair("", "/"), pair("/", "a"), pair("/a/", "b")}));
    EXPECT_EQ(CPath("/a/b").decomposed(true, true, false, false), (Pairs{pair("/", "a"), pair("/a/", "b")}));
    EXPECT_EQ(CPath("a/b").decomposed(true, false, false, false), (Pairs{pair("/", "a"), pair("/a/", "b")}));
    EXPECT_EQ(CPath("/a/b").decomposed(false, false, false, false), (Pairs{pair("/", ""), pair("/", "a"), pair("/a", "b")}));
    EXPECT_TRUE(CPath("/").decomposed(true, true).isEmpty());
    EXPECT_TRUE(CPath().decomposed(true).isEmpty());
}

TEST(CPathRelations, pathListFromStrings)
{
    const QList<CPath> paths = pathListFromStringList({"/a", "b//c", ""});
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0], CPath("/a"));
    EXPECT_EQ(paths[1], CPath("b/c"));
    EXPECT_TRUE(paths[2].isEmpty());
}
