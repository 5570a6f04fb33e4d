// The smallest Motif program: one top-level shell with one label, started
// the way the installer starts its toolkit (XtAppInitialize), so that the
// installation benchmark can set the installer's start-up time against the
// toolkit's own. Its window is named "Motif Label"; it runs until killed.
//
//   motif_label [--locale] [--xft]
// With --locale it first installs Xt's language procedure, as the installer
// does, so that the toolkit starts in the user's locale (LANG / LC_*): the
// locale's font set, and the input method that Motif opens when the shell is
// realized (for a UTF-8 locale, Xlib parses the UTF-8 Compose table). Without
// it the program stays in the C locale. With --xft the label is drawn
// antialiased in "DejaVu Sans" 8 points (Motif takes whole points) through
// an Xft render table (the font Motif opens through fontconfig), as the
// installer's text is; without it in Motif's default core font.
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <cstring>

int main(int argc, char** argv) {
  bool xft = false;
  while (argc > 1 && (std::strcmp(argv[1], "--locale") == 0 || std::strcmp(argv[1], "--xft") == 0)) {
    if (std::strcmp(argv[1], "--locale") == 0)
      XtSetLanguageProc(nullptr, nullptr, nullptr);
    else
      xft = true;
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  XtAppContext app;
  Widget top = XtAppInitialize(&app, const_cast<char*>("MotifLabel"), nullptr, 0, &argc, argv,
                               nullptr, nullptr, 0);
  XtVaSetValues(top, XmNtitle, "Motif Label", nullptr);
  XmString text = XmStringCreateLocalized(const_cast<char*>("Motif Label"));
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, top, XmNlabelString, text,
                                         nullptr);
  XmStringFree(text);
  if (xft) {
    Arg args[3];
    Cardinal n = 0;
    XtSetArg(args[n], XmNfontType, XmFONT_IS_XFT); ++n;
    XtSetArg(args[n], XmNfontName, "DejaVu Sans"); ++n;
    XtSetArg(args[n], XmNfontSize, 8); ++n;
    XmRendition rendition =
        XmRenditionCreate(label, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), args, n);
    XmRenderTable table = XmRenderTableAddRenditions(nullptr, &rendition, 1, XmMERGE_REPLACE);
    XtVaSetValues(label, XmNrenderTable, table, nullptr);
  }
  XtRealizeWidget(top);
  XtAppMainLoop(app);
  return 0;
}
