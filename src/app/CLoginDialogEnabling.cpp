// Which controls of a page are shown and usable comes with the pages.
#include "app/CLoginDialogImpl.h"
