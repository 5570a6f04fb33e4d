// The smallest Motif program: one top-level shell with one label, started
// the way the installer starts its toolkit (XtAppInitialize), so that the
// installation benchmark can set the installer's start-up time against the
// toolkit's own. Its window is named "Motif Label"; it runs until killed.
//
//   motif_label [--locale]
// With --locale it first installs Xt's language procedure, as the installer
// does, so that the toolkit starts in the user's locale (LANG / LC_*): the
// locale's font set, and the input method that Motif opens when the shell is
// realized (for a UTF-8 locale, Xlib parses the UTF-8 Compose table). Without
// it the program stays in the C locale.
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--locale") == 0) {
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  XtAppContext app;
  Widget top = XtAppInitialize(&app, const_cast<char*>("MotifLabel"), nullptr, 0, &argc, argv,
                               nullptr, nullptr, 0);
  XtVaSetValues(top, XmNtitle, "Motif Label", nullptr);
  XmString text = XmStringCreateLocalized(const_cast<char*>("Motif Label"));
  XtVaCreateManagedWidget("label", xmLabelWidgetClass, top, XmNlabelString, text, nullptr);
  XmStringFree(text);
  XtRealizeWidget(top);
  XtAppMainLoop(app);
  return 0;
}
