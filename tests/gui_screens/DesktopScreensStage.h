// What the window's end-to-end runs share: the registration stand-in with
// the account they log in with, the program in a world of its own (fresh
// home, its own program folder with the signed distributor file pointing at
// the stand-in, an installation of type "DEB" that asks for the licence
// first), and the program on the display, driven through CDesktopProgram.
#pragma once

#include "app/WebGuiStage.h"
#include "support/CDesktopProgram.h"
#include "support/CKeldarineWorld.h"
#include "support/CTestSigning.h"

#include <QMap>

#include <gtest/gtest.h>

class DesktopScreensStage : public ::testing::Test
{
protected:
    static constexpr const char* c_User = "alice";
    static constexpr const char* c_Password = "Garden-Path-7";

    void SetUp() override
    {
        if (const QString missing = CDesktopProgram::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        ASSERT_TRUE(m_Stage.addAccount(QLatin1String(c_User), QLatin1String(c_Password)))
            << m_Stage.error().toStdString();
    }

    // The program's folder with its distributor file, installation type and
    // the files given, then the program itself.
    void startProgram(const QStringList& arguments = QStringList(),
                      const QMap<QString, QByteArray>& programFiles = QMap<QString, QByteArray>())
    {
        ASSERT_TRUE(m_World.useOwnProgramFolder(CTestSigning::signedText(m_Stage.distributor())));
        ASSERT_TRUE(m_World.writeProgramFile(QStringLiteral("INSTALLTYPE"), "DEB"));
        for (auto it = programFiles.constBegin(); it != programFiles.constEnd(); ++it)
            ASSERT_TRUE(m_World.writeProgramFile(it.key(), it.value()));
        ASSERT_TRUE(m_Program.start(arguments)) << m_Program.error().toStdString();
    }

    // The requests the stand-in logged for one command.
    int standInRequests(const QString& command)
    {
        int count = 0;
        for (const QJsonObject& line : m_Stage.registration().requestLog())
            if (line.value(QStringLiteral("command")).toString() == command)
                ++count;
        return count;
    }

    void expectNoQmlErrors()
    {
        const QStringList errors = m_Program.qmlErrors();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }

    CWebGuiStage m_Stage;
    CKeldarineWorld m_World;
    CDesktopProgram m_Program{m_World};
};
