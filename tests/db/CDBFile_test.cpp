#include "RecordTestSupport.h"
#include "db/CDBFile.h"
#include "db/CDBNameVariants.h"
#include "db/CDBVersion.h"

#include <functional>

namespace {

class CDBFileTest : public CRecordTest
{
};

CDBFile rootFolder()
{
    CDBFile root = makeFile(3, QString(), QStringLiteral("/"), QByteArray(), true);
    root.setID(1);
    return root;
}

} // namespace

TEST_F(CDBFileTest, validityRules)
{
    struct Case
    {
        const char* name;
        std::function<void(CDBFile&)> change;
        bool needID;
        bool valid;
    };
    const QList<Case> cases = {
        {"root folder", [](CDBFile&) {}, true, true},
        {"file named / with empty path",
         [](CDBFile& f) {
             f.setFlags(CDBFileFlag::Visible);
             f.setGlobalID("g");
         },
         true, false},
        {"folder with empty name",
         [](CDBFile& f) {
             f.setPath(QStringLiteral("/"));
             f.setName(QString());
         },
         true, false},
        {"file without global ID",
         [](CDBFile& f) {
             f.setFlags(CDBFileFlag::Visible);
             f.setPath(QStringLiteral("/"));
             f.setName(QStringLiteral("a"));
         },
         true, false},
        {"folder without global ID",
         [](CDBFile& f) {
             f.setPath(QStringLiteral("/"));
             f.setName(QStringLiteral("a"));
         },
         true, true},
        {"no Space", [](CDBFile& f) { f.setSpaceID(0); }, true, false},
        {"no creator", [](CDBFile& f) { f.setCreatorID(0); }, true, false},
        {"no ID when one is needed", [](CDBFile& f) { f.setID(0); }, true, false},
        {"no ID when none is needed", [](CDBFile& f) { f.setID(0); }, false, true},
        {"trashed without trasher",
         [](CDBFile& f) {
             f.setFlag(CDBFileFlag::Trashed, true);
             f.setTrashTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
         },
         true, false},
        {"trashed without trash time",
         [](CDBFile& f) {
             f.setFlag(CDBFileFlag::Trashed, true);
             f.setTrasherID(2);
         },
         true, false},
        {"trashed and complete, without ID",
         [](CDBFile& f) {
             f.setID(0);
             f.setFlag(CDBFileFlag::Trashed, true);
             f.setTrasherID(2);
             f.setTrashTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
         },
         false, true},
        {"trashed and complete, ID needed",
         [](CDBFile& f) {
             f.setID(0);
             f.setFlag(CDBFileFlag::Trashed, true);
             f.setTrasherID(2);
             f.setTrashTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBFile file = rootFolder();
        c.change(file);
        CLogCapture log;
        EXPECT_EQ(file.isValid(c.needID), c.valid);
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), c.valid ? 0 : 1);
    }
}

TEST_F(CDBFileTest, emptyRecordIsInvalidWithoutALogLine)
{
    CLogCapture log;
    EXPECT_FALSE(CDBFile().isValid(false));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(CDBFile().toString(), QStringLiteral("empty CDBFile"));
}

TEST_F(CDBFileTest, namesWithSeparatorsAreNeverStored)
{
    for (const QString& name : {QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("/a")}) {
        SCOPED_TRACE(name.toStdString());
        CDBFile file = makeFile(3, QStringLiteral("/"), name, "g");
        CLogCapture log;
        EXPECT_FALSE(file.commitDB());
        EXPECT_EQ(file.getID(), 0u);
    }
    EXPECT_EQ(count(QStringLiteral("tbl_file")), 0);

    CDBFile root = rootFolder();
    root.setID(0);
    EXPECT_TRUE(root.commitDB());
}

TEST_F(CDBFileTest, storedForms)
{
    CDBFile root = rootFolder();
    root.setID(0);
    root.setPath(QString());
    root.setAttributes(CFSInfo::Hidden | CFSInfo::System);
    ASSERT_TRUE(root.commitDB());
    const QString where = QStringLiteral(" FROM tbl_file WHERE ID = %1").arg(root.getID());

    EXPECT_TRUE(scalar(QStringLiteral("SELECT GlobalID IS NULL") + where).toBool()) << "empty global ID is NULL";
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Path)") + where).toString(), QStringLiteral("text"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(Path)") + where).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Flags)") + where).toString(), QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags") + where).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Attributes)") + where).toString(), QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Attributes") + where).toInt(), 5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT CreateTime") + where).toDouble(), 1614834367089.0);

    const CDBFile loaded = CDBFile::getEntryByID<unsigned int>(root.getID());
    EXPECT_TRUE(loaded == root);
    EXPECT_TRUE(loaded.isRootFolder());
    EXPECT_EQ(loaded.getAttributes(), CFSInfo::Hidden | CFSInfo::System);
}

TEST_F(CDBFileTest, userPermissionsFollowTheOwner)
{
    CDBFile file = makeFile(3, QStringLiteral("/"), QStringLiteral("a"), "g");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(unsigned(int(file.getPermissions())), 26112u);
    EXPECT_TRUE(file.toString().contains(QStringLiteral(" P: 24576 ")));

    ASSERT_TRUE(file.commitDB());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Permissions FROM tbl_file")).toUInt(), 26112u);
    // A row written by another version with mismatched user bits is mended on loading.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Permissions = %1").arg(0x4000 | 0x0700)));
    EXPECT_EQ(unsigned(int(CDBFile::getEntryByID<unsigned int>(file.getID()).getPermissions())), 0x4400u);
}

TEST_F(CDBFileTest, documentMonthAboveTwelveIsRefusedAlsoWhenLoading)
{
    CDBFile file = makeFile(3, QStringLiteral("/"), QStringLiteral("a"), "g");
    file.setDocumentMonth(7);
    CLogCapture log;
    file.setDocumentMonth(13);
    EXPECT_EQ(file.getDocumentMonth(), 7u);
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("(month <= 12)")));

    ASSERT_TRUE(file.commitDB());
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET DocumentMonth = 13")));
    EXPECT_EQ(CDBFile::getEntryByID<unsigned int>(file.getID()).getDocumentMonth(), 0u);
}

TEST_F(CDBFileTest, timesAndTextForm)
{
    CDBFile file = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("a.txt"), QByteArray("gid\0tail", 8));
    file.setID(9);
    file.setFSID(77);
    file.setVersionNo(2);
    file.setCurrentVersionID(12);
    file.setCurrentVersionIDInFS(11);
    EXPECT_TRUE(file.getTrashTime().isNull());
    EXPECT_EQ(file.toString(),
              QStringLiteral("Path: \"/docs/\" Name: \"a.txt\" Flags: 4 FSID: 77 CT: 04.03.2021 05:06:07:089 VNO: 2 "
                             "A: 0 P: 0 ID: 9 SID: 3 CVID: 12 CVIDFS: 11 TT:  TID: 0 CID: 1 GID: \"gid\""));

    CDBFile epoch;
    epoch.setCreateTimeDouble(0.0);
    EXPECT_EQ(epoch.getCreateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

TEST_F(CDBFileTest, lookUps)
{
    CDBFile folder = makeFile(3, QStringLiteral("/"), QStringLiteral("docs"), "gid-d", true);
    ASSERT_TRUE(folder.commitDB());
    CDBFile file = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("a"), "gid-a");
    ASSERT_TRUE(file.commitDB());
    CDBFile other = makeFile(4, QStringLiteral("/docs/"), QStringLiteral("a"), "gid-b");
    ASSERT_TRUE(other.commitDB());

    bool ok = false;
    QList<CDBFile> found = CDBFile::getEntries(3, QStringLiteral("/docs/"), QStringLiteral("a"),
                                               CDBFileFlag::FF_Files, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first() == file);
    EXPECT_TRUE(CDBFile::getEntries(3, QStringLiteral("/docs/"), QStringLiteral("a"), CDBFileFlag::FF_Directories)
                    .isEmpty());

    EXPECT_TRUE(CDBFile::getEntryByGlobalID("gid-d", &ok) == folder);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(CDBFile::getEntryByGlobalID("nope", &ok).isValid(false));
    EXPECT_TRUE(ok);

    CDBVersion first = makeVersion(3, file.getID(), "v1");
    first.setResourceID("res");
    ASSERT_TRUE(first.commitDB());
    CDBVersion second = makeVersion(3, file.getID(), "v2");
    second.setResourceID("res");
    ASSERT_TRUE(second.commitDB());

    EXPECT_TRUE(CDBFile::getEntryByVersionID(first.getID(), &ok) == file);
    EXPECT_TRUE(CDBFile::getEntryByVersionGlobalID("v2", &ok) == file);
    const QList<CDBFile> byResource = CDBFile::getEntriesByResourceID("res", &ok);
    ASSERT_EQ(byResource.size(), 1) << "each file once";
    EXPECT_TRUE(byResource.first() == file);
}

TEST_F(CDBFileTest, fileListRemovesEveryRecordWithAnID)
{
    CDBFile a;
    a.setID(1);
    CDBFile b;
    b.setID(2);
    CDBFileList list(QList<CDBFile>{a, b, a});
    EXPECT_EQ(list.removeAll(1u), 2);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.removeAll(7u), 0);
}

TEST_F(CDBFileTest, navigationTargetNamesTheRootAndTheEntry)
{
    const QVariantList target = CDBFile::mkTargetFileComponent(5, 1, 9, QStringLiteral("x"));
    ASSERT_EQ(target.size(), 2);
    const QVariantMap root = target.at(0).toMap();
    EXPECT_EQ(root.value(QStringLiteral("SpaceID")).toUInt(), 5u);
    EXPECT_EQ(root.value(QStringLiteral("FileID")).toUInt(), 1u);
    EXPECT_EQ(root.value(QStringLiteral("Path")).toString(), QString());
    EXPECT_EQ(root.value(QStringLiteral("Name")).toString(), QStringLiteral("/"));
    const QVariantMap entry = target.at(1).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("SpaceID")).toUInt(), 5u);
    EXPECT_EQ(entry.value(QStringLiteral("FileID")).toUInt(), 9u);
    EXPECT_EQ(entry.value(QStringLiteral("Path")).toString(), QStringLiteral("/"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("x"));
}

TEST_F(CDBFileTest, folderListingsTrashedFoldersAndPathComponents)
{
    CDBFile root = makeFile(3, QString(), QStringLiteral("/"), QByteArray(), true);
    ASSERT_TRUE(root.commitDB());
    CDBFile docs = makeFile(3, QStringLiteral("/"), QStringLiteral("docs"), "gid-d", true);
    ASSERT_TRUE(docs.commitDB());
    CDBFile b = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("b"), "gid-b");
    ASSERT_TRUE(b.commitDB());
    CDBFile a = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("A"), "gid-a");
    ASSERT_TRUE(a.commitDB());
    CDBFile sub = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("sub"), "gid-s", true);
    ASSERT_TRUE(sub.commitDB());
    CDBFile deep = makeFile(3, QStringLiteral("/docs/sub/"), QStringLiteral("c"), "gid-c");
    ASSERT_TRUE(deep.commitDB());
    CDBFile elsewhere = makeFile(4, QStringLiteral("/docs/"), QStringLiteral("x"), "gid-x");
    ASSERT_TRUE(elsewhere.commitDB());

    const auto names = [](const QList<CDBFile>& files) {
        QStringList result;
        for (const CDBFile& f : files)
            result << f.getPath() + f.getName();
        return result;
    };
    bool ok = false;
    // Folder path with or without its final "/"; names ordered without regard to case.
    EXPECT_EQ(names(CDBFile::listEntriesAsc(3, QStringLiteral("/docs"), CDBFileFlag::FF_All, false,
                                            CDBFile::FC_None, &ok)),
              QStringList({"/docs/A", "/docs/b", "/docs/sub"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(names(CDBFile::listEntriesDesc(3, QStringLiteral("/docs/"), CDBFileFlag::FF_Files, true,
                                             CDBFile::FC_None, &ok)),
              QStringList({"/docs/sub/c", "/docs/A", "/docs/b"}));
    // The folder named by path and name, with a name pattern.
    EXPECT_EQ(names(CDBFile::listEntriesAsc(3, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::FF_Files,
                                            false, CDBFile::FC_None, QStringLiteral("a"), CDBGlobal::LOC_Exact,
                                            Qt::CaseInsensitive, &ok)),
              QStringList({"/docs/A"}));
    EXPECT_EQ(names(CDBFile::listEntriesAsc(3, QString(), QStringLiteral("/"), CDBFileFlag::FF_Directories, false,
                                            CDBFile::FC_None, QString(), CDBGlobal::LOC_Exact, Qt::CaseSensitive,
                                            &ok)),
              QStringList({"/docs"}));

    // Trashed folders, deepest first.
    for (CDBFile* folder : {&docs, &sub}) {
        folder->setFlag(CDBFileFlag::Trashed, true);
        folder->setTrasherID(2);
        folder->setTrashTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
        ASSERT_TRUE(folder->commitDB());
    }
    EXPECT_EQ(names(CDBFile::listTrashedDirs(3, utc(QStringLiteral("2023-01-01T00:00:00Z")), QString(), &ok)),
              QStringList({"/docs/sub", "/docs"}));
    EXPECT_TRUE(ok);

    // Root, the folders on the path (here among trashed ones) and the entry.
    const QVariantList components = CDBFile::getPathComponents(3, deep.getID(), QStringLiteral("/docs/sub/c"), true);
    QStringList paths;
    for (const QVariant& component : components) {
        const QVariantMap map = component.toMap();
        EXPECT_EQ(map.value(QStringLiteral("SpaceID")).toUInt(), 3u);
        paths << map.value(QStringLiteral("Path")).toString() + map.value(QStringLiteral("Name")).toString() + "#" +
                     map.value(QStringLiteral("FileID")).toString();
    }
    EXPECT_EQ(paths, QStringList({QStringLiteral("/#%1").arg(root.getID()), QStringLiteral("/docs#%1").arg(docs.getID()),
                                  QStringLiteral("/docs/sub#%1").arg(sub.getID()),
                                  QStringLiteral("/docs/sub/c#%1").arg(deep.getID())}));
}

TEST_F(CDBFileTest, filesWithMoreThanTheMinimumOfVersions)
{
    CDBFile many = makeFile(3, QStringLiteral("/"), QStringLiteral("many"), "gid-m");
    ASSERT_TRUE(many.commitDB());
    CDBFile one = makeFile(3, QStringLiteral("/"), QStringLiteral("one"), "gid-o");
    ASSERT_TRUE(one.commitDB());
    for (CDBFile* file : {&many, &one}) {
        const int count = file == &many ? 3 : 1;
        unsigned int last = 0;
        for (int i = 0; i < count; ++i) {
            CDBVersion version = makeVersion(3, file->getID(), file->getGlobalID() + QByteArray::number(i));
            ASSERT_TRUE(version.commitDB());
            last = version.getID();
        }
        file->setVersionNo(count);
        file->setCurrentVersionID(last);
        ASSERT_TRUE(file->commitDB());
    }
    bool ok = false;
    const QList<CDBFile> found = CDBFile::getFileEntriesByMinimumVersionNo(3, 2, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().getName(), QStringLiteral("many"));
}

// The look for the other entries of a name in another case of its ASCII
// letters, through the folder's index: exactly those, whatever else shares the name's beginning, its
// letters or its length, in this folder of this Space alone.
TEST_F(CDBFileTest, namesThatDifferOnlyInTheCaseOfTheirAsciiLetters)
{
    const QStringList stored = {QStringLiteral("Report.TXT"),  QStringLiteral("REPORT.txt"),
                                QStringLiteral("report.txt2"), QStringLiteral("reporx.txt"),
                                QStringLiteral("r\u00e9port.txt"), QStringLiteral("\u212Aey"),
                                QStringLiteral("abcdEFGH"),    QStringLiteral("abcdEFGX"),
                                QStringLiteral("1234"),        QStringLiteral("a{b"),
                                QStringLiteral("f00001.bin"),  QStringLiteral("f00002.bin"),
                                QStringLiteral("F00003.BIN")};
    QByteArray id("gid-0");
    for (const QString& name : stored) {
        id[4] = char(id[4] + 1);
        ASSERT_TRUE(makeFile(3, QStringLiteral("/docs/"), name, id).commitDB()) << name.toStdString();
    }
    // The same names elsewhere are never found.
    ASSERT_TRUE(makeFile(4, QStringLiteral("/docs/"), QStringLiteral("report.txt"), "gid-other-space").commitDB());
    ASSERT_TRUE(makeFile(3, QStringLiteral("/docs/sub/"), QStringLiteral("report.txt"), "gid-other-folder").commitDB());

    const struct {
        const char* name;
        QStringList found;
    } cases[] = {
        {"report.txt", {"Report.TXT", "REPORT.txt"}},
        {"REPORT.TXT", {"Report.TXT", "REPORT.txt"}},
        {"report.txt2", {"report.txt2"}},
        {"key", {}},                       // U+212A folds to "k" in Unicode, not in ASCII
        {"ABCDefgh", {"abcdEFGH"}},        // past the letters fixed in their cases
        {"abcdefgx", {"abcdEFGX"}},
        {"1234", {"1234"}},
        {"a[b", {}},                       // "[" and "{" differ by the case bit, but are no letters
        {"f00003.bin", {"F00003.BIN"}},
        {"f00004.bin", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        QStringList names;
        for (const CDBFile& file :
             CDBNameVariants::listEntries(3, QStringLiteral("/docs/"), QString(), CDBFileFlag::FF_All,
                                          QString::fromUtf8(c.name), CDBNameVariants::NF_AsciiLetters, &ok))
            names << file.getName();
        EXPECT_TRUE(ok);
        names.sort();
        QStringList expected = c.found;
        expected.sort();
        EXPECT_EQ(names, expected);
    }
}

// The look-ups by place test the flags of the rows they read: a trashed
// entry at the same place, or a trashed case twin among many trashed names
// that crowd the folder's range, is found only under a filter that lets it
// through.
TEST_F(CDBFileTest, lookUpsByPlaceKeepOnlyTheRowsTheirFilterLetsThrough)
{
    const auto trashed = [](const QString& name, const QByteArray& id) {
        CDBFile file = makeFile(3, QStringLiteral("/docs/"), name, id);
        file.setFlag(CDBFileFlag::Trashed, true);
        file.setTrasherID(1);
        file.setTrashTime(utc(QStringLiteral("2021-03-05T05:06:07.089Z")));
        return file;
    };
    for (int i = 0; i < 40; ++i) {
        CDBFile file =
            trashed(QStringLiteral("f%1.bin").arg(i, 5, 10, QLatin1Char('0')), "gid-t" + QByteArray::number(i));
        ASSERT_TRUE(file.commitDB());
    }
    CDBFile live = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("f00003.bin"), "gid-live");
    ASSERT_TRUE(live.commitDB());
    CDBFile twin = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("F00007.BIN"), "gid-twin");
    ASSERT_TRUE(twin.commitDB());

    const auto namesAt = [](const QString& name, CDBFileFlag::Filter filter) {
        bool ok = false;
        QStringList ids;
        for (const CDBFile& file : CDBFile::getEntries(3, QStringLiteral("/docs/"), name, filter, &ok))
            ids << QString::fromLatin1(file.getGlobalID());
        EXPECT_TRUE(ok);
        ids.sort();
        return ids;
    };
    EXPECT_EQ(namesAt(QStringLiteral("f00003.bin"), CDBFileFlag::FF_VisibleNotTrashed), QStringList{"gid-live"});
    EXPECT_EQ(namesAt(QStringLiteral("f00003.bin"), CDBFileFlag::FF_Trashed), QStringList{"gid-t3"});
    EXPECT_EQ(namesAt(QStringLiteral("f00003.bin"), CDBFileFlag::FF_All), (QStringList{"gid-live", "gid-t3"}));
    EXPECT_TRUE(namesAt(QStringLiteral("f00003.bin"), CDBFileFlag::FF_Directories).isEmpty());

    const auto variants = [](const QString& name, CDBFileFlag::Filter filter) {
        bool ok = false;
        QStringList ids;
        for (const CDBFile& file : CDBNameVariants::listEntries(3, QStringLiteral("/"), QStringLiteral("docs"), filter,
                                                                name, CDBNameVariants::NF_AsciiLetters, &ok))
            ids << QString::fromLatin1(file.getGlobalID());
        EXPECT_TRUE(ok);
        ids.sort();
        return ids;
    };
    EXPECT_EQ(variants(QStringLiteral("f00007.bin"), CDBFileFlag::FF_VisibleNotTrashed), QStringList{"gid-twin"});
    EXPECT_EQ(variants(QStringLiteral("f00007.bin"), CDBFileFlag::FF_All), (QStringList{"gid-t7", "gid-twin"}));
    EXPECT_TRUE(variants(QStringLiteral("f00010.bin"), CDBFileFlag::FF_VisibleNotTrashed).isEmpty());
    EXPECT_EQ(variants(QStringLiteral("F00010.BIN"), CDBFileFlag::FF_Trashed), QStringList{"gid-t10"});
}
