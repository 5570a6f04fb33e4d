// The country table of the new-account page: 240 drop-down items in
// alphabetical order of their texts, each with the country code the server
// knows. The toolkit's drop-down handler looks the chosen text up here.
#pragma once

#include "gui/base_win.h"

enum : int { kCountryCount = 240 };

extern CboElem cCountries[kCountryCount];
