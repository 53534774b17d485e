// Entry names and comments of the export archive, and the names an archive
// already holds, read back by another zip reader.
#include "sync/CSpaceExport.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CDBFile fileRow(quint32 id, const QString& path, const QString& name, quint32 flags, quint32 current)
{
    CDBFile file;
    file.setID(id);
    file.setSpaceID(3);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(QFlag(int(flags))));
    file.setCurrentVersionID(current);
    return file;
}

CDBVersion versionRow(quint32 id, quint32 fileID, quint32 number)
{
    CDBVersion version;
    version.setID(id);
    version.setSpaceID(3);
    version.setFileID(fileID);
    version.setCreatorID(1);
    version.setVersionNo(number);
    version.setGlobalID(QByteArray(32, 'G'));
    version.setResourceID(QByteArray(32, 'R'));
    version.setFingerprint(QByteArray(16, 'f'));
    return version;
}

constexpr quint32 kExportDirectory = 1;
constexpr quint32 kExportTrashed = 2;
constexpr quint32 kExportVisible = 4;

TEST(SpaceExportComment, pinsTheWriterSpacing)
{
    EXPECT_EQ(CSpaceExport::getCommentJSON(fileRow(12, QStringLiteral("/"), QStringLiteral("a"), kExportVisible, 34),
                                           versionRow(34, 12, 1))
                  .toUtf8(),
              QByteArray(R"([ { "fileId" : 12 }, { "versionId" : 34 } ])"));
    EXPECT_EQ(CSpaceExport::getCommentJSON(fileRow(5, QStringLiteral("/"), QStringLiteral("d"), kExportDirectory, 0),
                                           CDBVersion())
                  .toUtf8(),
              QByteArray(R"([ { "fileId" : 5 } ])"));
}

TEST(SpaceExportNames, buildsPlainRelativeNames)
{
    struct Case
    {
        const char* path;
        const char* name;
        quint32 flags;
        quint32 versionNo;  // 0: the current version (or a folder)
        const char* entry;
    };
    const Case cases[] = {
        {"/docs/", "a.txt", kExportVisible | kExportTrashed, 0, "Trash/docs/a.txt"},
        {"/", "old", kExportDirectory | kExportTrashed, 0, "Trash/old/"},
        {"/docs/", "sub", kExportDirectory, 0, "docs/sub/"},
        {"/", "a.tar.gz", kExportVisible, 2, "a_version_2.tar.gz"},
        {"/", "README", kExportVisible, 2, "README_version_2"},
        {"/", "a.tar.gz", kExportVisible, 0, "a.tar.gz"},
        {"/", "report.final.pdf", kExportVisible, 3, "report_version_3.final.pdf"},
        // Names of other members never climb out of the unpacking folder.
        {"/../../", "x", kExportVisible, 0, "x"},
        {"/a/./../", "..", kExportVisible, 0, "a"},
        {"/", "back\\slash", kExportVisible, 0, "back_slash"},
        {"/", "bell\x07.txt", kExportVisible, 0, "bell_.txt"},
    };
    for (const Case& c : cases) {
        const quint32 current = c.versionNo == 0 ? 7 : 99;
        const CDBFile file = fileRow(1, QString::fromUtf8(c.path), QString::fromUtf8(c.name), c.flags, current);
        const CDBVersion version = (c.flags & kExportDirectory) ? CDBVersion() : versionRow(7, 1, c.versionNo);
        EXPECT_EQ(CSpaceExport::getEntryName(file, version), QString::fromUtf8(c.entry)) << c.path << c.name;
    }
}

TEST(SpaceExportNames, collisionsGetNumbersAndAWrittenRowIsOnlyMarked)
{
    CExportEntryNames names;
    QString name = QStringLiteral("docs/a.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c1")), CExportEntryNames::C_Write);
    EXPECT_EQ(name, QStringLiteral("docs/a.txt"));
    name = QStringLiteral("docs/a.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c2")), CExportEntryNames::C_Write);
    EXPECT_EQ(name, QStringLiteral("docs/a (2).txt"));
    name = QStringLiteral("docs/a.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c3")), CExportEntryNames::C_Write);
    EXPECT_EQ(name, QStringLiteral("docs/a (3).txt"));
    name = QStringLiteral("docs/a.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c2")), CExportEntryNames::C_AlreadyWritten);
    EXPECT_EQ(name, QStringLiteral("docs/a (2).txt"));
    name = QStringLiteral("d/");
    EXPECT_EQ(names.claim(name, QStringLiteral("f1")), CExportEntryNames::C_Write);
    name = QStringLiteral("d/");
    EXPECT_EQ(names.claim(name, QStringLiteral("f2")), CExportEntryNames::C_Write);
    EXPECT_EQ(name, QStringLiteral("d (2)/"));
    // The row's own entry, but cut short by a failed copy: written again
    // beside it, never taken for the whole content.
    name = QStringLiteral("e.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c9"), 3), CExportEntryNames::C_Write);
    name = QStringLiteral("e.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c9"), 10), CExportEntryNames::C_Write);
    EXPECT_EQ(name, QStringLiteral("e (2).txt"));
    name = QStringLiteral("e.txt");
    EXPECT_EQ(names.claim(name, QStringLiteral("c9"), 10), CExportEntryNames::C_AlreadyWritten);
    EXPECT_EQ(name, QStringLiteral("e (2).txt"));
}

// An entry written in an earlier run whose row could not be marked is found
// again when the archive is reopened: the row is marked, no second entry.
TEST(SpaceExportNames, reopenedArchiveKnowsItsEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.zip"));
    const CDBFile file = fileRow(12, QStringLiteral("/docs/"), QStringLiteral("a.txt"), kExportVisible, 34);
    const CDBVersion version = versionRow(34, 12, 1);
    const QString comment = CSpaceExport::getCommentJSON(file, version);
    {
        QuaZip zip(path);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        QuaZipNewInfo info(CSpaceExport::getEntryName(file, version));
        info.comment = comment;
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false,
                               -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
        entry.write("content");
        entry.close();
        zip.close();
    }
    QuaZip reread(path);
    ASSERT_TRUE(reread.open(QuaZip::mdUnzip));
    CExportEntryNames names;
    ASSERT_TRUE(names.load(reread));
    QString name = CSpaceExport::getEntryName(file, version);
    EXPECT_EQ(names.claim(name, comment), CExportEntryNames::C_AlreadyWritten);

    // Another reader sees the exact comment bytes and deflate.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                 "    sys.stdout.write(i.filename + '|' + i.comment.decode() + '|' + "
                                 "str(i.compress_type) + '\\n')"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.readAllStandardOutput(),
              QByteArray("docs/a.txt|[ { \"fileId\" : 12 }, { \"versionId\" : 34 } ]|8\n"));
}

} // namespace
