#include "platform/csv/CCsvFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class CCsvFileTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_Dir.filePath(name); }
    QStringList entries() const { return QDir(m_Dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(CCsvFileTest, replacesTheTargetWholeOnCommit)
{
    const QString target = path("confirmations.csv");
    writeFile(target, "old report\n");
    ASSERT_TRUE(CCsvFile::write(target, {"File", "Version", "Ann", "Bob"},
                                {{"/docs/a;b.txt", "1", "01.02.21 10:00:00", ""}, {"/docs/c.txt", "2", "", ""}}, ";"));
    EXPECT_EQ(contents(target), QByteArray("File;Version;Ann;Bob\n"
                                           "\"/docs/a;b.txt\";1;01.02.21 10:00:00;\n"
                                           "/docs/c.txt;2;;\n"));
    EXPECT_EQ(entries(), QStringList{"confirmations.csv"});
}

TEST_F(CCsvFileTest, pagesWrittenWithoutCommitLeaveTheOldFileAlone)
{
    const QString target = path("activities.csv");
    writeFile(target, "old report\n");
    {
        CCsvFile file(target, ",", CCsvWriter::Q_Always);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.writeRow({"Date", "Time"}));
        ASSERT_TRUE(file.writeRows({{"1.2.21", "10:00:00"}}));
        // The export stops here (the program shuts down): no commit.
    }
    EXPECT_EQ(contents(target), QByteArray("old report\n"));
    EXPECT_EQ(entries(), QStringList{"activities.csv"});
}

TEST_F(CCsvFileTest, failsWithoutCreatingAnythingWhereItCannotWrite)
{
    EXPECT_FALSE(CCsvFile::write(path("missing/folder/report.csv"), {"a"}, {{"1"}}, ","));
    EXPECT_FALSE(QFile::exists(path("missing")));

    const QString target = path("report.csv");
    writeFile(target, "kept\n");
    EXPECT_FALSE(CCsvFile::write(target, {"a"}, {{"1"}}, "\""));
    EXPECT_EQ(contents(target), QByteArray("kept\n"));
    EXPECT_EQ(entries(), QStringList{"report.csv"});

    CCsvFile neverOpened(target, ",");
    EXPECT_FALSE(neverOpened.commit());
}
