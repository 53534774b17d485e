// A test whose files live in the encrypted area (the offline cache folder of
// a test home), with the super PIN unlocked so files there are encrypted.
#pragma once

#include "kernel/CSettings.h"

#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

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
