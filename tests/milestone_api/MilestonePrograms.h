// What the tests of two whole programs share: a program as the test starts
// and ends it, and the server the driver adds on A.
#pragma once

#include "app/WebGuiStage.h"

#include <gtest/gtest.h>

struct CProgram
{
    CKeldarineWorld world;
    QProcess* process = nullptr;
    quint16 port = 0;
};

inline void startProgram(CWebGuiStage& stage, CProgram& program)
{
    program.process = stage.startProgram(program.world, program.port);
    ASSERT_NE(program.process, nullptr) << stage.error().toStdString();
}

inline void shutDown(CProgram& program)
{
    if (!program.process)
        return;
    int exitCode = -1;
    EXPECT_TRUE(program.world.run({QStringLiteral("shutdown")}, exitCode));
    EXPECT_TRUE(program.world.waitForEnd(program.process));
    // A sanitizer's report at the end makes the exit status other than 0.
    EXPECT_EQ(program.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process->exitCode(), 0) << program.world.output(program.process).right(20000).toStdString();
}

// The server the Space goes to, as the driver adds it on A, and the folder
// where it keeps what it stores.
struct CSpaceServer
{
    QString type;
    QString url;
    QString user;
    QString password;
    QString root;
    // A backup that brings the server in, instead of adding it.
    QString backup = QString();
};
