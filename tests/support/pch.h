// Precompiled header of the test programs.
#pragma once

#ifdef __cplusplus
#include "../../src/pch.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
