// The smallest Motif program: one top-level shell with one label, started
// the way the installer starts its toolkit (XtAppInitialize), so that the
// installation benchmark can set the installer's start-up time against the
// toolkit's own. Its window is named "Motif Label"; it runs until killed.
#include <Xm/Label.h>
#include <Xm/Xm.h>

int main(int argc, char** argv) {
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
