// A test whose files live in the encrypted area (the offline cache folder of
// a test home), with the super PIN unlocked so files there are encrypted.
#pragma once

#include "cryptography/CEncryptedFile.h"
#include "kernel/CSettings.h"

#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

const qint64 c_Block = CEncryptedFile::c_BlockSize;

// Bytes that differ from block to block and from seed to seed.
inline QByteArray pattern(qint64 n, int seed = 7)
{
    QByteArray bytes(static_cast<int>(n), '\0');
    for (qint64 i = 0; i < n; ++i)
        bytes[static_cast<int>(i)] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

class CEncryptedAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        m_Area = CSettings::instance()->getOfflineCacheFolder().absolutePathAndName();
        ASSERT_TRUE(QDir().mkpath(m_Area));
        ASSERT_TRUE(m_State.unlock());
    }

    QString path(const QString& name) const { return m_Area + QLatin1Char('/') + name; }

    CTestSettings m_Settings;
    CTestSuperPin m_State;
    QString m_Area;
};
