// The world of the key store tests: a schema-51 database file, a forgotten
// super-PIN state and the store pass phrase set as the boot sets it.
#pragma once

#include "DudeTestSupport.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDBVXPGCacheEntry.h"
#include "cryptography/dude/DUDE.h"
#include "support/CTestDatabase.h"
#include "support/CTestSuperPin.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>

class CDudeStoreTest : public ::testing::Test
{
protected:
    static QByteArray storePass() { return QByteArrayLiteral("store pass phrase for tests"); }
    static QByteArray keyPass() { return QByteArrayLiteral("key pass phrase"); }

    void SetUp() override
    {
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
        // No key file: only the pass phrase is set.
        ASSERT_TRUE(DUDE::importDUDEKeyFromFile(storePass(), m_DB.folder() + QStringLiteral("/none.Keys")));
    }

    static CSuperPIN* pin() { return CSuperPIN::instance(); }

    static int rowCount()
    {
        return CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_vxpgkey")).toInt();
    }
    // Owner to the hexadecimal first two stored bytes of each row.
    static QMap<QString, QString> storedForms()
    {
        QMap<QString, QString> forms;
        bool ok = false;
        CDBQuery query =
            CDBQuery::mkQuery(QStringLiteral("SELECT Device, hex(substr(Data, 1, 2)) FROM tbl_vxpgkey"), &ok);
        if (ok && query.execute()) {
            while (query.next())
                forms.insert(query.value(0).toString(), query.value(1).toString());
        }
        return forms;
    }
    static CDBVXPGCacheEntry store(const QString& owner, unsigned int version, const QByteArray& block)
    {
        CDBVXPGCacheEntry entry;
        entry.setDevice(owner);
        entry.setVersion(version);
        EXPECT_TRUE(entry.setEncryptedData(block));
        EXPECT_TRUE(entry.commitDB());
        return entry;
    }
    static QByteArray fakeBlock(const char* kind, const QByteArray& body = "AAAA")
    {
        return QByteArray("-----BEGIN DUDE ") + kind + " KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n" + body +
               "\r\n-----END DUDE " + kind + " KEY BLOCK-----";
    }

    CTestDatabase m_DB;
    CTestSuperPin m_Pin;
};
