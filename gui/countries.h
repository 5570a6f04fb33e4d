// The country table of the new-account page's drop-down list.
//
// kCountries holds the 240 countries that the central server knows, in
// alphabetical order of their texts, each with the server's numeric country
// code (2..246, unique). The table is constant data for the whole process
// (read-only, so any thread may read it; the user-interface thread does);
// the drop-down list built from it (BaseWin::AddComboBox) searches it by
// exact text to find the code of the chosen item. Texts are plain ASCII, at
// most 30 characters.
#pragma once

#include "gui/base_win.h"

enum : int { kCountryCount = 240 };

extern const ComboItem kCountries[kCountryCount];
