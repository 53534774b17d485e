// A Space whose files, versions, members and read confirmations lie in a
// real database, for the read-confirmation fetcher and list tests.
//
// Space 12: /a.txt (v50 no. 1); /docs/b.txt (v60..62 no. 2..4, bob confirmed
// 2 and 3); /docs/sub/c.txt (v70 no. 1, alice confirmed); the trashed
// /old.txt (v80 no. 1); /n.txt (v90 no. 5 and v91, v92 not yet numbered).
// alice (local) and bob are active, carol has left.
#pragma once

#include "models/CReadConfirmationFetchKey.h"
#include "models/CReadConfirmationID.h"

#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

#include <memory>

namespace rcworld {

constexpr quint32 kRcSpace = 12;
constexpr quint32 kRcAlice = 20;
constexpr quint32 kRcBob = 21;
constexpr quint32 kRcCarol = 22;
constexpr quint32 kRcVisible = 4;
constexpr quint32 kRcTrashed = 2;

class ReadConfirmationWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CReadConfirmationID::registerMetaTypes();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(kRcSpace));
        ASSERT_TRUE(m_World->addLocalMember(kRcSpace, kRcAlice, QStringLiteral("alice"), 0x541));
        ASSERT_TRUE(m_World->addMember(kRcSpace, kRcBob, QStringLiteral("bob"), 0x541, 0, QString()));
        ASSERT_TRUE(m_World->addMember(kRcSpace, kRcCarol, QStringLiteral("carol"), 0x541, 0, QString()));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 4 WHERE ID = ?"), {kRcCarol}));
        ASSERT_TRUE(addFile(5, kRcVisible, "/", "a.txt", {{50, 1}}));
        ASSERT_TRUE(addFile(6, kRcVisible, "/docs/", "b.txt", {{60, 2}, {61, 3}, {62, 4}}));
        ASSERT_TRUE(addFile(7, kRcVisible, "/docs/sub/", "c.txt", {{70, 1}}));
        ASSERT_TRUE(addFile(8, kRcVisible | kRcTrashed, "/", "old.txt", {{80, 1}}));
        ASSERT_TRUE(addFile(9, kRcVisible, "/", "n.txt", {{90, 5}, {91, 0}, {92, 0}}));
        ASSERT_TRUE(confirm(1, 6, 60, kRcBob, 1.7e12));
        ASSERT_TRUE(confirm(2, 6, 61, kRcBob, 1.7e12 + 1000));
        ASSERT_TRUE(confirm(3, 7, 70, kRcAlice, 1.7e12));
    }
    void TearDown() override { m_World.reset(); }

    static bool addFile(quint32 id, quint32 flags, const char* path, const char* name,
                        const QList<QPair<quint32, quint32>>& versions)
    {
        bool ok = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 20, ?, 1.0e12, ?, ?, ?, 0, 0, 0, 0)"),
            {id, kRcSpace, flags, QByteArray::number(id).rightJustified(32, 'F'), QString::fromUtf8(path),
             QString::fromUtf8(name)});
        for (const auto& version : versions) {
            ok = ok && CTestSpaces::exec(
                           QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                          "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                                          "VALUES (?, ?, ?, 20, 1000.0, 1, ?, 0, ?, ?, ?)"),
                           {version.first, kRcSpace, id, version.second, QByteArray(16, 'f'),
                            QByteArray::number(version.first).rightJustified(32, 'V'),
                            QByteArray("RES") + QByteArray::number(version.first)});
        }
        return ok;
    }
    static bool confirm(quint32 id, quint32 file, quint32 version, quint32 user, double time)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_readconfirmation (ID, SpaceID, FileID, VersionID, "
                                                "UserID, ConfirmationTime) VALUES (?, ?, ?, ?, ?, ?)"),
                                 {id, kRcSpace, file, version, user, time});
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
};

} // namespace rcworld
