// The world of a dialog manager's test: a recording presenter in place of
// the screens, and a manager of the test's own, made and deleted with the
// test (the process-wide one stays out of it).
#pragma once

#include "gui/CNativeDialogs.h"
#include "support/CRecordingPresenter.h"

#include <gtest/gtest.h>

#include <memory>

// A manager of the given kind that a test may make: the process-wide holder
// is the only other maker.
template <class Manager>
class CTestDialogManager : public Manager
{
public:
    CTestDialogManager() = default;
    ~CTestDialogManager() override = default;
};

template <class Manager>
class CDialogManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { CNativeDialogPresenterService::install(nullptr); }

    std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    CTestDialogManager<Manager> manager;
};
