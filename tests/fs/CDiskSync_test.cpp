// Forcing onto the disk: a file, a folder and many files at once each get
// their own answer; a place that is missing fails, a file system that offers
// no forcing at all (here /proc) counts as forced rather than blocking every
// write into it.
#include "fs/CDiskSync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CDiskSync, eachPlaceGetsItsOwnAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile written(dir.filePath(QStringLiteral("written")));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly) && written.write("bytes") == 5);
    written.close();
    const CPath file(written.fileName());
    const CPath missing(dir.filePath(QStringLiteral("missing")));

    EXPECT_TRUE(CDiskSync::file(file));
    EXPECT_FALSE(CDiskSync::file(missing));
    EXPECT_TRUE(CDiskSync::folder(CPath(dir.path())));
    EXPECT_FALSE(CDiskSync::folder(missing));
    EXPECT_TRUE(CDiskSync::folder(CPath(QStringLiteral("/proc/self"))));

    // More files than are kept open at once, one missing among them.
    QList<CPath> many;
    for (int i = 0; i < 300; ++i)
        many.append(i == 257 ? missing : file);
    QList<bool> synced;
    EXPECT_FALSE(CDiskSync::files(many, &synced));
    ASSERT_EQ(synced.size(), many.size());
    EXPECT_EQ(synced.count(false), 1);
    EXPECT_FALSE(synced.at(257));
    EXPECT_TRUE(CDiskSync::files(QList<CPath>{file, file}));
}
