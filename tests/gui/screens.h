// Windows for screenshots: the program gui_screens shows one registered
// window by name ("gui_screens NAME"; "gui_screens --list" prints the
// names) and keeps it up until it is closed or killed. scripts/screenshots.sh
// photographs each of them under a private Xvfb.
//
// A file screens_*.cpp in this folder registers windows with
//   DV_SCREEN(name) { ...build and Show the window... }
// The toolkit is started (InitGUI with the wizard frame) before the function
// runs, unless the name starts with "alert_" (alerts start it themselves).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace screens {

using Builder = std::function<void(int argc, char** argv)>;

std::map<std::string, Builder>& Registry();

struct Registration {
  Registration(const char* name, Builder builder) {
    Registry()[name] = std::move(builder);
  }
};

}  // namespace screens

#define DV_SCREEN_CAT2(a, b) a##b
#define DV_SCREEN_CAT(a, b) DV_SCREEN_CAT2(a, b)
#define DV_SCREEN(name)                                                        \
  static void DV_SCREEN_CAT(Screen_, name)(int argc, char** argv);            \
  static ::screens::Registration DV_SCREEN_CAT(kScreen_, name)(                \
      #name, DV_SCREEN_CAT(Screen_, name));                                    \
  static void DV_SCREEN_CAT(Screen_, name)([[maybe_unused]] int argc,          \
                                           [[maybe_unused]] char** argv)
