// The file search through the real server on a real database: which entries
// the filters let through, how the sort keys order them, how a page is cut,
// and that every bad filter or sort key is refused whatever the folder holds.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

constexpr quint32 kFolderFlag = 1;
constexpr quint32 kTrashed = 2;
constexpr quint32 kVisible = 4;
constexpr quint32 kNameConflict = 16;

struct SearchFile
{
    quint32 m_Id;
    quint32 m_Space;
    quint32 m_Flags;
    const char* m_Path;
    const char* m_Name;
    double m_CreateTime;
};

struct SearchVersion
{
    quint32 m_Id;
    quint32 m_File;
    qint64 m_Size;
    double m_CreateTime;
    double m_AddedTime;
    quint32 m_VersionNo;
};

class JsonSearchApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        for (const quint32 space : {12u, 14u}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(space));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(space, {{QStringLiteral("LocalUser"), 10 + space},
                                                  {QStringLiteral("LocalDevice"), 20 + space},
                                                  {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(space, 10 + space, QStringLiteral("alice"), 0x7FFu, 20 + space,
                                          QStringLiteral("DEVALICE%1").arg(space)));
        }
        m_World->reload();

        // Space 12, folder "/": a, B (folder), file2, file10, old (trashed),
        // sub (folder), and a record without the Visible bit. Below sub: a
        // file with a name conflict and a trashed folder. Space 14: c.txt.
        const SearchFile files[] = {
            {1, 12, kVisible | kFolderFlag, "", "/", 1.0e12},
            {8, 12, kVisible, "/", "a", 1.5e12},
            {7, 12, kVisible | kFolderFlag, "/", "B", 1.3e12},
            {6, 12, kVisible, "/", "file2", 1.6e12},
            {5, 12, kVisible, "/", "file10", 1.0e12},
            {9, 12, kVisible | kTrashed, "/", "old", 1.2e12},
            {11, 12, kVisible | kFolderFlag, "/", "sub", 1.4e12},
            {10, 12, 0, "/", "file-hidden", 1.1e12},
            {12, 12, kVisible | kNameConflict, "/sub/", "deep.txt", 1.0e12},
            {13, 12, kVisible | kFolderFlag | kTrashed, "/sub/", "gone", 1.0e12},
            {2, 14, kVisible | kFolderFlag, "", "/", 1.0e12},
            {20, 14, kVisible, "/", "c.txt", 1.0e12},
        };
        // Sizes from a few bytes to several gigabytes; file2 holds two
        // unconfirmed versions, the older added first.
        const SearchVersion versions[] = {
            {80, 8, 100, 3000, 4000, 1},   {60, 6, 7, 1000, 5000, 0},    {61, 6, 9, 900, 500, 0},
            {50, 5, 5000000000LL, 2000, 3000, 1}, {90, 9, 1, 4000, 1000, 1}, {200, 20, 3, 1000, 1000, 1},
        };
        for (const SearchFile& f : files) {
            quint32 current = 0;
            for (const SearchVersion& v : versions) {
                if (v.m_File == f.m_Id && current == 0)
                    current = v.m_Id;
            }
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                               "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                               "VALUES (?, ?, 22, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {f.m_Id, f.m_Space, f.m_Flags, f.m_CreateTime, QByteArray::number(f.m_Id).rightJustified(32, 'F'),
                 QString::fromLatin1(f.m_Path), QString::fromLatin1(f.m_Name), current, current,
                 (f.m_Flags & kTrashed) ? 1.0e12 : 0.0, (f.m_Flags & kTrashed) ? 1 : 0}));
        }
        for (const SearchVersion& v : versions) {
            const quint32 space = v.m_File == 20 ? 14 : 12;
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, AddedToSpaceTime, "
                               "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                               "VALUES (?, ?, ?, 22, ?, ?, ?, ?, 0, ?, ?, ?)"),
                {v.m_Id, space, v.m_File, v.m_CreateTime, v.m_AddedTime, v.m_Size, v.m_VersionNo,
                 QByteArray(16, 'f'), QByteArray::number(v.m_Id).rightJustified(32, 'V'),
                 QByteArray("RES") + QByteArray::number(v.m_Id)}));
        }
        // a: one live comment; file10: only a deleted one.
        for (const auto& c : {std::make_tuple(1u, 8u, 0u), std::make_tuple(2u, 5u, 22u)}) {
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, "
                               "CreateTime, GlobalID, Comment) VALUES (?, 12, ?, 0, 22, ?, 1000.0, ?, 'text')"),
                {std::get<0>(c), std::get<1>(c), std::get<2>(c), QByteArray::number(std::get<0>(c)).rightJustified(32, 'C')}));
        }
        // file10: published without expiry; a: expired; file2: withdrawn.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (const auto& p : {std::make_tuple(1u, 5u, 50u, 0.0, 0.0), std::make_tuple(2u, 8u, 80u, now - 1000.0, 0.0),
                              std::make_tuple(3u, 6u, 60u, 0.0, now - 1000.0)}) {
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                               "PublishTime, ExpiryTime, DeleteTime, PublishName) VALUES (?, 12, ?, ?, 22, 1000.0, ?, ?, "
                               "'p')"),
                {std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p), std::get<4>(p)}));
        }
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateSpace(14);
    }
    void TearDown() override
    {
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    Reply find(const QByteArray& json) const
    {
        return request("POST", "/api/findFiles",
                       {"Authorization: Basic " + QByteArray("alice:pw").toBase64(), "Content-Type: application/json"},
                       json);
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    static QList<quint32> ids(const Reply& reply)
    {
        QList<quint32> result;
        for (const QVariant& entry : json(reply).value(QStringLiteral("files")).toList())
            result.append(entry.toMap().value(QStringLiteral("id")).toUInt());
        return result;
    }
    static int total(const Reply& reply) { return json(reply).value(QStringLiteral("totalFiles")).toInt(); }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
};

} // namespace

// Without parameters: every Space, the root folder only, visible entries
// (trashed ones too), by name with numbers by value and without case.
TEST_F(JsonSearchApiTest, noParametersListsTheRootsOfAllSpacesByName)
{
    const Reply reply = find("{}");
    EXPECT_EQ(reply.m_Status, 200);
    EXPECT_EQ(ids(reply), (QList<quint32>{8, 7, 20, 6, 5, 9, 11}));
    EXPECT_EQ(total(reply), 7);
    EXPECT_EQ(json(get("/web/findFiles")).value(QStringLiteral("error")).toInt(), 50);

    // An archived Space is searched only when named.
    bool changed = false;
    ASSERT_TRUE(m_World->space(14)->setPhase(CSpace::P_ARCHIVED, changed));
    EXPECT_EQ(ids(find("{}")), (QList<quint32>{8, 7, 6, 5, 9, 11}));
    EXPECT_EQ(ids(find(R"({"spaceIds": [14]})")), QList<quint32>{20});

    // A Space another account keeps on this installation (its registration
    // row is not the one logged in) is found neither named nor unnamed.
    ASSERT_TRUE(m_World->addSpace(16, {{QStringLiteral("RegistrationID"), 2}}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                       "VALUES (30, 16, 22, ?, 1.0e12, ?, '/', 'hers.txt', 0, 0, 0.0, 0)"),
        {kVisible, QByteArray(32, 'H')}));
    m_World->reload();
    CGuiItemCache::instance()->invalidateSpace(16);
    EXPECT_EQ(ids(find(R"({"spaceIds": [16]})")), QList<quint32>());
    EXPECT_EQ(ids(find(R"({"spaceIds": [16, 14]})")), QList<quint32>{20});
    EXPECT_FALSE(ids(find("{}")).contains(30));
}

TEST_F(JsonSearchApiTest, filtersNarrowTheEntries)
{
    const struct
    {
        const char* m_Json;
        QList<quint32> m_Ids;
    } cases[] = {
        {R"({"spaceIds": [14]})", {20}},
        {R"({"spaceIds": [12], "filters": ["trashed"]})", {9}},
        {R"({"spaceIds": [12], "filters": ["!trashed"]})", {8, 7, 6, 5, 11}},
        {R"({"spaceIds": [12], "filters": ["trashed", "directory"], "recursive": true})", {13}},
        {R"({"spaceIds": [12], "filters": ["directory", "!directory"]})", {}},
        {R"({"spaceIds": [12], "filters": ["conflicted"], "recursive": true})", {12}},
        {R"({"spaceIds": [12], "path": "/sub"})", {12, 13}},
        {R"({"spaceIds": [12], "path": ""})", {}},
        {R"({"spaceIds": [12], "search": "file"})", {6, 5}},
        {R"({"spaceIds": [12], "search": "deep", "recursive": true})", {12}},
        {R"({"spaceIds": [12], "filters": ["commented"]})", {8}},
        {R"({"spaceIds": [12], "filters": ["published"]})", {5}},
        // Two unconfirmed versions: listed and counted once.
        {R"({"spaceIds": [12], "filters": ["unconfirmed"]})", {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Json);
        const Reply reply = find(c.m_Json);
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(ids(reply), c.m_Ids);
        EXPECT_EQ(total(reply), c.m_Ids.size());
    }
}

TEST_F(JsonSearchApiTest, sortKeysOrderTheEntries)
{
    const struct
    {
        const char* m_SortBy;
        QList<quint32> m_Ids;
    } cases[] = {
        {R"(["!name"])", {11, 9, 5, 6, 7, 8}},
        {R"(["isDir", "!name"])", {11, 7, 9, 5, 6, 8}},
        // Years apart: file10 created 2001, file2 2020.
        {R"(["created"])", {5, 9, 7, 11, 8, 6}},
        // Folders first and equal among themselves; a few bytes before 5 GB.
        {R"(["size"])", {7, 11, 9, 6, 8, 5}},
        {R"(["!size"])", {5, 8, 6, 9, 7, 11}},
        {R"(["modified"])", {7, 11, 6, 5, 8, 9}},
        // A file's added time is its earliest version's; folders have none.
        {R"(["!added"])", {8, 5, 9, 6, 7, 11}},
        // No key: the listing's order, path then name ignoring case.
        {R"([])", {8, 7, 5, 6, 9, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_SortBy);
        const Reply reply = find(QByteArray(R"({"spaceIds": [12], "sortBy": )") + c.m_SortBy + "}");
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(ids(reply), c.m_Ids);
    }
}

// Four files: a, file2, file10, old.
TEST_F(JsonSearchApiTest, pagesAreCutFromTheSortedList)
{
    const struct
    {
        const char* m_Paging;
        QList<quint32> m_Ids;
    } cases[] = {
        {R"("start": 2, "limit": 5)", {5, 9}},
        {R"("start": 10)", {}},
        {R"("start": -2, "limit": 5)", {8, 6, 5}},
        {R"("start": -5, "limit": 3)", {}},
        {R"("start": 1)", {6, 5, 9}},
        {R"("limit": 0)", {}},
        {R"("start": 2147483647, "limit": 2147483647)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Paging);
        const Reply reply = find(QByteArray(R"({"spaceIds": [12], "filters": ["!directory"], )") + c.m_Paging + "}");
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(total(reply), 4);
        EXPECT_EQ(ids(reply), c.m_Ids);
    }
}

// An unknown sort key is refused however many entries the search finds:
// none, one, or several that the known keys before it already order.
TEST_F(JsonSearchApiTest, badFiltersAndSortKeysAreRefused)
{
    const struct
    {
        const char* m_Json;
        const char* m_Message;
    } cases[] = {
        {R"({"filters": ["commented", "published"]})", "Only one of unconfirmed, commented, published can be specified"},
        {R"({"filters": ["published", "published"]})", "Only one of unconfirmed, commented, published can be specified"},
        {R"({"filters": ["!nosuch"]})", "Invalid filter: '!nosuch'"},
        {R"({"filters": ["Trashed"]})", "Invalid filter: 'Trashed'"},
        {R"({"sortBy": ["nosuch"]})", "Invalid sortBy parameter: 'nosuch'"},
        {R"({"spaceIds": [14], "sortBy": ["nosuch"]})", "Invalid sortBy parameter: 'nosuch'"},
        {R"({"spaceIds": [12], "path": "/none", "sortBy": ["!nosuch"]})", "Invalid sortBy parameter: 'nosuch'"},
        {R"({"spaceIds": [12], "path": "/sub", "sortBy": ["isDir", "nosuch"]})", "Invalid sortBy parameter: 'nosuch'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_Json);
        const Reply reply = find(c.m_Json);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(json(reply).value(QStringLiteral("error")).toInt(), 21);
        EXPECT_EQ(json(reply).value(QStringLiteral("error_message")).toString(), QString::fromUtf8(c.m_Message));
        EXPECT_FALSE(json(reply).contains(QStringLiteral("files")));
    }
}
