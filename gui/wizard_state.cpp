#include "gui/wizard_state.h"

// The toolkit's callbacks take no user data for these: see the header.
sInstallInfo installInfo;
AccountDraft wizardAccount;
StampedServer wizardServer;
