// The window toolkit's set-up: the toolkit's start, the main window with
// its frame, icon and logo, and the window manager's close button
// (gui/base_win.h; what the toolkit's files share: gui/base_win_shared.h).
#include "gui/base_win.h"

#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <X11/xpm.h>

#include <cctype>
#include <string>

#include "gui/base_win_shared.h"
#include "gui/images/images.h"
#include "gui/images/xpm_pixmap.h"
#include "gui/scaled_look.h"
#include "gui/ui_text.h"
#include "util/log.h"

// The toolkit's process-wide state: why each is process-wide is said where
// it is declared (gui/base_win.h, gui/base_win_shared.h); user-interface
// thread only.
XtAppContext appContext = nullptr;
Widget topLevel = nullptr;
Widget mainColumn = nullptr;
Widget logoFrame = nullptr;
Widget pageArea = nullptr;
Widget buttonRow = nullptr;
BaseWin* currentWin = nullptr;
Pixmap iconPixmap = 0;
Pixmap logoPixmap = 0;
char comboSelectionText[kComboTextSize] = "";
int32_t comboSelectionCode = 0;

const char kWindowTitle[] = "DIRoverizo Setup";
ScaledLook windowLook;

namespace {

// The main window has its logo and fixed size (InitGUI withFrame, or a later
// InitGUI that adds the frame). Process-wide because there is one main
// window per process and InitGUI, a static call, is asked again for it;
// user-interface thread only.
bool windowFramed = false;
// The transparency masks of the icon and the logo, which XPM makes along
// with their pixmaps; kept with them for the process's life (the toolkit is
// never shut down), read by nobody. User-interface thread only.
Pixmap iconMask = 0;
Pixmap logoMask = 0;

// Fallback resources handed to the toolkit. No widget is named "logo", so
// they take no effect; they are kept as the application's defaults. Xt only
// reads them but declares them as String* (char**): the one call that hands
// them over (XtAppInitialize) casts the constness away.
const char* const kFallbackResources[] = {"*logo.labelType:        XmPIXMAP",
                                          "*logo.labelPixmap:     logo.xpm", nullptr};

// The window's 96 dpi sizes, scaled by windowLook.scale.
const int kWindowWidth = 510;
const int kWindowHeight = 430;
const int kPageAreaHeight = 320;  // pageArea's height in the frame

// Closing the main window through the window manager: the page being shown
// ends as if its Cancel (on an alert: OK) button had been pressed.
void WindowManagerClose(Widget w, XtPointer, XtPointer) {
  if (currentWin == nullptr) return;
  Log("Window closed by the window manager: the page is cancelled");
  BaseWin::PressCancel(w, nullptr, nullptr);
}

void LoadPixmap(Display* dpy, const char* const* data, Pixmap* picture,
                Pixmap* mask, const char* what) {
  int rc = XpmPixmapFromData(dpy, data, picture, mask);
  if (rc != XpmSuccess) {
    Log("Cannot convert the %s image (Xpm error %d)", what, rc);
    *picture = 0;
    *mask = 0;
  }
}

void ApplyFrame() {
  const DisplayScale& scale = windowLook.scale;
  const int width = scale.Px(kWindowWidth);
  const int height = scale.Px(kWindowHeight);
  XtVaSetValues(pageArea, XmNheight, scale.Px(kPageAreaHeight), XmNwidth, 10, nullptr);
  XtVaSetValues(topLevel, XmNwidth, width, XmNheight, height, XmNmaxWidth, width,
                XmNmaxHeight, height, XmNminWidth, width, XmNminHeight, height,
                nullptr);
  XtVaCreateManagedWidget("...", xmLabelWidgetClass, logoFrame,
                          XmNlabelType, XmPIXMAP, XmNlabelPixmap,
                          logoPixmap, XmNmarginHeight, 0,
                          XmNmarginWidth, 0, XmNmarginLeft, 0, nullptr);
  windowFramed = true;
}

}  // namespace

void KeepPageAreaHeight() {
  if (windowFramed)
    XtVaSetValues(pageArea, XmNheight, windowLook.scale.Px(kPageAreaHeight), nullptr);
}

bool ColumnsFitted() { return windowLook.antialiased || windowLook.scale.Scaled(); }

const ScaledLook& BaseWin::Look() { return windowLook; }

void BaseWin::InitGUI(int argc, char** argv, bool withFrame) {
  if (topLevel != nullptr) {
    // The toolkit runs once per process; a later call only adds the frame.
    if (withFrame && !windowFramed) ApplyFrame();
    return;
  }
  int ac = argc;
  // The application class stays "test": it is the window's WM_CLASS and the
  // class that users' X resources and window-manager rules name.
  topLevel = XtAppInitialize(&appContext, const_cast<char*>("test"), nullptr, 0,
                             &ac, argv, const_cast<String*>(kFallbackResources),
                             nullptr, 0);
  Display* dpy = XtDisplay(topLevel);
  // Before any widget below the shell: they take their fonts and margins
  // from it and from the display's resources.
  // In another language than English the labels' font must draw every
  // translated text; where no installed font does, the windows speak
  // English rather than show empty boxes.
  std::string cover, coverLang;
  if (const Catalog* catalog = CatalogOf(UiLanguage())) {
    for (size_t i = 0; i < catalog->count; ++i) cover += catalog->entries[i].msgstr;
    coverLang = LanguageCode(UiLanguage());
    for (char& c : coverLang) c = c == '_' ? '-' : static_cast<char>(tolower(c));
  }
  windowLook = LoadScaledLook(topLevel, ReadDisplayScale(dpy), cover, coverLang);
  if (!windowLook.covers) {
    Log("Language %s: no installed font draws its texts, the windows show English",
        LanguageCode(UiLanguage()));
    SetUiLanguage(Language::kEnglish);
  } else if (UiLanguage() != Language::kEnglish) {
    Log("Language %s, drawn in %s", LanguageCode(UiLanguage()), windowLook.family.c_str());
  }
  LoadPixmap(dpy, icon_green_xpm, &iconPixmap, &iconMask, "icon");
  const int factor = windowLook.scale.ImageFactor();
  if (factor > 1) {
    const XpmLines logo = ScaleXpmData(logo_xpm, factor);
    LoadPixmap(dpy, logo.Data(), &logoPixmap, &logoMask, "logo");
  } else {
    LoadPixmap(dpy, logo_xpm, &logoPixmap, &logoMask, "logo");
  }

  // The window opens in the normal state: an iconic start would leave the
  // screen empty under a window manager (nobody sees the wizard or an alert
  // waiting for its OK). It takes the keyboard focus when the window
  // manager gives it.
  XtVaSetValues(topLevel, XmNiconName, kWindowTitle, XmNiconPixmap,
                iconPixmap, XmNiconic, False, XmNinitialState, NormalState,
                XmNinput, True, nullptr);
  // The window manager's close button is handled by WindowManagerClose; the
  // shell itself does nothing, so the window and its page never disagree.
  XtVaSetValues(topLevel, XmNtitle, kWindowTitle, XmNdeleteResponse,
                XmDO_NOTHING, nullptr);
  Atom wmDelete = XmInternAtom(dpy, const_cast<char*>("WM_DELETE_WINDOW"),
                               False);
  XmAddWMProtocolCallback(topLevel, wmDelete, WindowManagerClose, nullptr);

  mainColumn = XtVaCreateWidget("frameTotal", xmRowColumnWidgetClass, topLevel,
                                XmNorientation, XmVERTICAL, nullptr);
  logoFrame = XtVaCreateManagedWidget("frameLogo", xmRowColumnWidgetClass, mainColumn,
                                      XmNorientation, XmVERTICAL, nullptr);
  pageArea = XtVaCreateWidget("frameFixed", xmFrameWidgetClass, mainColumn, nullptr);
  if (withFrame) ApplyFrame();
  XtManageChild(pageArea);
}
