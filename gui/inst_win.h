// InstWin: the page class of the installer's windows.
//
// Every window of the installer (the wizard pages, the alerts, the outcome
// page and the removal's pages) is an InstWin or a class derived from it
// that overrides at most NextFunc (the page's field check) and CancelFunc
// (a page that holds a close back while it is busy). Back and Next end the
// page's event loop with the page code that AddButtons stored (BaseWin's
// GoBack and GoNext), so Show returns the code of the page to visit next
// (0 for cancel, 999 for finish). A page object is built with Init, the
// builders and AddButtons (or AddExitButton) of BaseWin before Show is
// called; Show may be called again on an object whose m_keep is set.
#pragma once

#include "gui/base_win.h"

class InstWin : public BaseWin {};
