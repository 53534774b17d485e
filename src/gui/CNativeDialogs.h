// Everything the program's logic needs to put a question or a notice to the
// user: the requests and their answers, the two managers that show them one
// at a time on the GUI thread, and the seam through which they are shown.
#pragma once

#include "gui/ANativeDialogPresenter.h"
#include "gui/CAlertRequest.h"
#include "gui/CChoiceRequest.h"
#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeAlertManager.h"
#include "gui/CNativeButtonDialog.h"
#include "gui/CNativeChoiceManager.h"
#include "gui/CNativeDialogPresenter.h"
