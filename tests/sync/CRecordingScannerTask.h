// A scanner task that records the schedules its runs ask for and runs once
// as a worker runs it.
#pragma once

#include "support/CTaskRunOnce.h"
#include "sync/CScannerTask.h"

using CRecordingScannerTask = CRecordingTask<CScannerTask>;
