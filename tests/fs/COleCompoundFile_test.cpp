#include "fs/COleCompoundFile.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// The generator lies beside this file; Debian's python has olefile.
const char kPython[] = "/usr/bin/python3";

// Beside this source file; __FILE__ may be relative to the build folder,
// which lies above the test program.
QString generator()
{
    const QString source = QString::fromLocal8Bit(__FILE__);
    const QString script = QFileInfo(source).path() + QStringLiteral("/compound_files.py");
    if (QFileInfo(script).isAbsolute())
        return script;
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(dir.filePath(script)))
            return QFileInfo(dir.filePath(script)).absoluteFilePath();
    } while (dir.cdUp());
    return script;
}

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC();
}

struct OleAnswer
{
    bool loads = false;
    QDateTime root;
    QDateTime saved;
};

class COleCompoundFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new QTemporaryDir;
        QProcess make;
        make.start(QLatin1String(kPython), {generator(), QStringLiteral("make"), s_Dir->path()});
        s_Ready = make.waitForFinished(60000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
        if (!s_Ready)
            std::cerr << make.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_Ready) << "the fixture generator failed"; }

    static CPath fixture(const char* name)
    {
        return CPath(s_Dir->path() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".cfb"));
    }

    // What olefile reads from the same file.
    static OleAnswer olefile(const char* name)
    {
        QProcess read;
        read.start(QLatin1String(kPython),
                   {generator(), QStringLiteral("olefile"), fixture(name).absolutePathAndName(false, false)});
        read.waitForFinished(60000);
        const QJsonObject o = QJsonDocument::fromJson(read.readAllStandardOutput()).object();
        OleAnswer answer;
        answer.loads = o.value(QStringLiteral("loads")).toBool();
        answer.root = QDateTime::fromString(o.value(QStringLiteral("root")).toString(), Qt::ISODate).toUTC();
        answer.saved = QDateTime::fromString(o.value(QStringLiteral("saved")).toString(), Qt::ISODate).toUTC();
        return answer;
    }

    static QTemporaryDir* s_Dir;
    static bool s_Ready;
};

QTemporaryDir* COleCompoundFileTest::s_Dir = nullptr;
bool COleCompoundFileTest::s_Ready = false;

TEST_F(COleCompoundFileTest, wellFormedFilesGiveTheTimesOlefileReads)
{
    const QDateTime root = utc("2023-11-14T22:13:20Z");
    const QDateTime saved = utc("2020-09-13T12:26:40Z");
    const struct {
        const char* name;
        QDateTime saved;
    } cases[] = {
        {"v3_minimal", QDateTime()},
        {"v4_minimal", QDateTime()},
        {"v3_summary_mini", saved},
        {"v4_summary_mini", saved},
        {"v3_summary_regular", saved},
        {"v3_summary_other_stream_first", saved},
    };
    for (const auto& c : cases) {
        COleCompoundFile file(fixture(c.name));
        ASSERT_TRUE(file.load(false)) << c.name;
        EXPECT_FALSE(file.isOpen()) << c.name;
        EXPECT_EQ(file.getRootDirModificationTimeStamp(), root) << c.name;
        EXPECT_EQ(file.getRootDirModificationTimeStamp().timeSpec(), Qt::UTC) << c.name;
        EXPECT_EQ(file.getSummaryInformationLastSaveTimeStamp(), c.saved) << c.name;

        const OleAnswer ole = olefile(c.name);
        ASSERT_TRUE(ole.loads) << c.name;
        EXPECT_EQ(ole.root, file.getRootDirModificationTimeStamp()) << c.name;
        EXPECT_EQ(ole.saved, file.getSummaryInformationLastSaveTimeStamp()) << c.name;
    }
}

TEST_F(COleCompoundFileTest, theSmallestFileLoadsAndOneByteLessFails)
{
    EXPECT_EQ(QFileInfo(fixture("v3_minimal").absolutePathAndName()).size(), 1536);
    COleCompoundFile file(fixture("v3_minimal"));
    EXPECT_TRUE(file.load(true));
    EXPECT_TRUE(file.isOpen());
    EXPECT_FALSE(file.getSummaryInformationLastSaveTimeStamp().isValid());

    COleCompoundFile cut(fixture("v3_cut_short"));
    EXPECT_FALSE(cut.load(false));
    EXPECT_FALSE(cut.getRootDirModificationTimeStamp().isValid());
    EXPECT_FALSE(COleCompoundFile(fixture("no_such_file")).load(false));
}

TEST_F(COleCompoundFileTest, theSecondPropertySetIsReadFromItsOwnOffset)
{
    COleCompoundFile file(fixture("v3_summary_two_sets"));
    ASSERT_TRUE(file.load(false));
    EXPECT_EQ(file.getSummaryInformationLastSaveTimeStamp(), utc("2020-09-13T12:26:40Z"));
    // olefile reads the first set only; the root time agrees.
    EXPECT_EQ(olefile("v3_summary_two_sets").root, file.getRootDirModificationTimeStamp());
}

TEST_F(COleCompoundFileTest, aLastSaveTimeOutsideTheRulesIsInvalid)
{
    // olefile is lenient here (it ignores the set's identity and byte-order
    // mark and turns 0 into 1601); the reader is not.
    const char* names[] = {"v3_summary_other_fmtid", "v3_summary_type_65", "v3_summary_padding",
                           "v3_summary_bom_fffe", "v3_summary_time_zero"};
    CLogCapture messages;
    for (const char* name : names) {
        COleCompoundFile file(fixture(name));
        ASSERT_TRUE(file.load(false)) << name;
        EXPECT_FALSE(file.getSummaryInformationLastSaveTimeStamp().isValid()) << name;
        EXPECT_EQ(file.getRootDirModificationTimeStamp(), utc("2023-11-14T22:13:20Z")) << name;
        EXPECT_EQ(olefile(name).root, file.getRootDirModificationTimeStamp()) << name;
    }
}

TEST_F(COleCompoundFileTest, hostileFilesFailPromptly)
{
    const char* names[] = {"bad_msat_self_loop", "bad_ssat_self_loop", "bad_dir_loop",       "bad_stream_loop",
                           "bad_mini_loop",      "bad_v3_huge_stream", "bad_v4_huge_stream", "bad_v4_huge_root",
                           "bad_sat_count"};
    CLogCapture messages;
    for (const char* name : names) {
        COleCompoundFile file(fixture(name));
        EXPECT_FALSE(file.load(false)) << name;
        EXPECT_FALSE(file.isOpen()) << name;
        EXPECT_FALSE(file.getSummaryInformationLastSaveTimeStamp().isValid()) << name;
    }
}

TEST_F(COleCompoundFileTest, namesAreReadWithinTheirField)
{
    // Both entries claim 65535 name bytes: the root is still recognised by
    // its first letter, the SummaryInformation stream no longer by its name.
    COleCompoundFile file(fixture("odd_long_names"));
    ASSERT_TRUE(file.load(false));
    EXPECT_EQ(file.getRootDirModificationTimeStamp(), utc("2023-11-14T22:13:20Z"));
    EXPECT_FALSE(file.getSummaryInformationLastSaveTimeStamp().isValid());
}

TEST_F(COleCompoundFileTest, readsFromMemory)
{
    QFile source(fixture("v4_summary_mini").absolutePathAndName());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    COleCompoundFile file;
    ASSERT_TRUE(file.load(buffer));
    EXPECT_TRUE(buffer.isOpen());
    EXPECT_EQ(file.getSummaryInformationLastSaveTimeStamp(), utc("2020-09-13T12:26:40Z"));

    // Any single byte of the header changed still gives an answer.
    CLogCapture messages;
    for (int i = 0; i < 512; ++i) {
        QByteArray changed = bytes;
        changed[i] = static_cast<char>(changed.at(i) ^ 0x5A);
        QBuffer b(&changed);
        b.open(QIODevice::ReadOnly);
        COleCompoundFile reader;
        reader.load(b);
        reader.getSummaryInformationLastSaveTimeStamp();
    }
}

} // namespace
