// A logged-in server with two real Spaces that have two members each, for the
// requests about what members do: comments, activities, read confirmations.
// Space 12: alice (user 22, device 32) holds every right, bob (user 50,
// device 60) only reads. Space 14: alice may change files but not see the
// other members; bob (user 51, device 61) is there too. The test plays the
// synchroniser where a request waits for its events.
#pragma once

#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CGuiEventWaiter.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace apitest {

class SpaceMembersApiTest : public JsonSpacesApiTest
{
protected:
    static constexpr quint32 kDirectory = 1;
    static constexpr quint32 kTrashed = 2;
    static constexpr quint32 kVisible = 4;

    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        for (const auto& s : {std::make_pair(12u, 0x7FFu), std::make_pair(14u, 0x400u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                                                    {QStringLiteral("LocalDevice"), 20 + s.first},
                                                    {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
            ASSERT_TRUE(m_World->addMember(s.first, 38 + s.first, QStringLiteral("bob"), 0x001, 48 + s.first,
                                          QStringLiteral("DEVBOB%1").arg(s.first)));
        }
        m_World->reload();
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        ASSERT_TRUE(addFile(1, 12, kVisible | kDirectory, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(2, 14, kVisible | kDirectory, QStringLiteral(""), QStringLiteral("/")));
    }
    void TearDown() override
    {
        CGuiEventWaiter::s_WaitLimitMs = 120 * 1000;
        CRegServer::instance()->setAccountActive(false);
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name,
                        quint32 version = 0)
    {
        const bool file = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?, ?, ?, 0, 0)"),
            {id, space, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name, version, version});
        return file && (version == 0 || addVersion(version, space, id, 1));
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file, quint32 number)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 22, 1000.0, 1, ?, 0, ?, ?, ?)"),
            {id, space, file, number, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    // The caches forget the rows written behind their backs.
    static void invalidate()
    {
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateSpace(14);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({12, 14});
    }

    static QVariant parsed(const Reply& reply) { return CJson::parse(reply.m_Body); }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
};

} // namespace apitest
