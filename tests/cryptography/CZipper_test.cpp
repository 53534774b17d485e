// Plain zip archives of files and folders.
#include "cryptography/CZipper.h"
#include "support/CTestHome.h"

#include <quazip.h>
#include <quazipfile.h>

#include <gtest/gtest.h>

namespace {

// Entry name -> content of every file entry of an archive.
QMap<QString, QByteArray> entries(const QString& archive)
{
    QMap<QString, QByteArray> result;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        result.insert(zip.getCurrentFileName(), file.readAll());
    }
    return result;
}

} // namespace

TEST(Zipper, namesEntriesRelativeToTheSourcesParent)
{
    CTestHome home;
    home.writeFile("logs/a.log", "alpha");
    home.writeFile("tree/sub/b.txt", "beta");
    CZipper zipper([] { return true; });
    ASSERT_TRUE(zipper.zip({home.cpath("logs/a.log"), home.cpath("tree")}, home.cpath("out.zip"), false, QString(),
                           CPath()));
    const auto content = entries(home.filePath("out.zip"));
    EXPECT_EQ(content.value("a.log"), QByteArray("alpha"));
    EXPECT_EQ(content.value("tree/sub/b.txt"), QByteArray("beta"));
    EXPECT_TRUE(content.contains("tree/"));
    home.writeFile("c.log", "gamma");
    ASSERT_TRUE(zipper.zip(home.cpath("c.log"), home.cpath("out.zip"), true, QString(), CPath("pre")));
    EXPECT_EQ(entries(home.filePath("out.zip")).value("pre/c.log"), QByteArray("gamma"));
}

TEST(Zipper, refusesTargetsThatDoNotFitTheMode)
{
    CTestHome home;
    home.writeFile("a", "x");
    home.writeFile("exists.zip", "x");
    home.mkdir("folder");
    CZipper zipper([] { return true; });
    EXPECT_FALSE(zipper.zip(QList<CPath>(), home.cpath("n1.zip"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("exists.zip"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("missing.zip"), true, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("folder"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("none"), home.cpath("n2.zip"), false, QString(), CPath()));
    EXPECT_FALSE(home.exists("n1.zip"));
    EXPECT_FALSE(home.exists("missing.zip"));
    EXPECT_FALSE(home.exists("n2.zip"));
}

TEST(Zipper, stopsWhenTheApplicationStops)
{
    CTestHome home;
    home.writeFile("a", QByteArray(1 << 20, 'a'));
    bool running = false;
    CZipper zipper([&] { return running; });
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
    EXPECT_FALSE(home.exists("a.zip"));
    running = true;
    zipper.abort();
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
    EXPECT_TRUE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
}
