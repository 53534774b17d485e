// What the tests of two whole programs share: a program as the test starts
// and ends it, and the server the driver adds on A.
#pragma once

#include "app/WebGuiStage.h"

#include <gtest/gtest.h>

#include <initializer_list>

struct CProgram
{
    CKeldarineWorld world;
    QProcess* process = nullptr;
    quint16 port = 0;
};

// Starts both programs side by side: each one's start-up costs as much as
// the other's, so neither waits for the other to come up.
inline void startPrograms(CWebGuiStage& stage, CProgram& a, CProgram& b)
{
    a.process = stage.launchProgram(a.world, a.port);
    ASSERT_NE(a.process, nullptr) << stage.error().toStdString();
    b.process = stage.launchProgram(b.world, b.port);
    ASSERT_NE(b.process, nullptr) << stage.error().toStdString();
    ASSERT_TRUE(stage.awaitProgram(a.world, a.process)) << stage.error().toStdString();
    ASSERT_TRUE(stage.awaitProgram(b.world, b.process)) << stage.error().toStdString();
}

// Asks each running program to shut down, all of them before waiting for
// the first, and checks that each ended cleanly. A sanitized program's end
// (its leak check included) takes a while on a busy machine.
inline void shutDown(std::initializer_list<CProgram*> programs)
{
    const int endLimitMs = 180000;
    QList<QPair<CProgram*, QProcess*>> requests;
    for (CProgram* program : programs) {
        if (program->process)
            requests << qMakePair(program, program->world.start({QStringLiteral("shutdown")}));
    }
    for (const auto& request : requests) {
        CProgram& program = *request.first;
        EXPECT_TRUE(program.world.waitForEnd(request.second)) << "the shutdown command did not end";
        if (!program.world.waitForEnd(program.process, endLimitMs))
            ADD_FAILURE() << "the program did not end; its threads:\n"
                          << CKeldarineWorld::threadStacks(program.process).toStdString();
        // A sanitizer's report at the end makes the exit status other than 0.
        EXPECT_EQ(program.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process->exitCode(), 0) << program.world.output(program.process).right(20000).toStdString();
    }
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
