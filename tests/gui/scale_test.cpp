// The window at the display's resolution: "Xft.dpi" read from the X
// resources, and the wizard at 96, 144 and 192 dpi under Xvfb (set with
// xrdb, as a desktop sets it): the window's size, antialiased text, no label
// cut, every control of every page inside the window, the pages reached
// through their buttons.
//
// The same in every language of the catalogs, at 96 and 192 dpi (and
// German, the longest, at 144 too): every page of the wizard and of the
// removal, the outcome page (while the package downloads, with the time
// left and then the stall beside its bar, and with its longest failure),
// and the start-up alert with the longest lines (a read-only place), each
// label and button as wide as its translated text, none overlapping its
// neighbours, all inside the window, the text translated, in a font that
// draws it.
//
// The toolkit starts once per process and reads the resolution then, so
// each resolution runs in a child process of this program (with its own
// Xvfb); the test in the program as started reports the child's result.
#include <gtest/gtest.h>

#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "deployment/download_gauge.h"
#include "gui/alerts.h"
#include "gui/base_win.h"
#include "gui/inst_win.h"
#include "gui/display_scale.h"
#include "gui/outcome_page.h"
#include "gui/page_codes.h"
#include "gui/pages_install.h"
#include "gui/registration_pages.h"
#include "gui/scaled_look.h"
#include "gui/ui_text.h"
#include "gui/uninstall_pages.h"
#include "state/installation_record.h"
#include "util/language.h"
#include "tests/gui/page_script.h"
#include "tests/gui/xvfb_env.h"
#include "tests/support/child_test.h"
#include "tests/support/gate.h"
#include "util/log.h"
#include "util/strings.h"

using namespace pagetest;

namespace {

TEST(DisplayScaleParse, ReadsXftDpiFromTheResourceText) {
  struct Case {
    const char* resources;
    int dpi;
  };
  const Case cases[] = {
      {nullptr, 96},
      {"", 96},
      {"Xcursor.size: 24\n", 96},
      {"Xft.dpi: 96\n", 96},
      {"Xft.dpi:\t144\n", 144},
      {"Xcursor.theme: Adwaita\nXft.dpi: 192\nXft.antialias: 1\n", 192},
      {"Xft.dpi: 120.4\n", 120},
      {"Xft.dpi: 143.6  \n", 144},
      {"Xft*dpi: 168\n", 168},
      // Not a resolution, or outside what the window is made for.
      {"Xft.dpi: high\n", 96},
      {"Xft.dpi: 192dpi\n", 96},
      {"Xft.dpi:\n", 96},
      {"Xft.dpi: 72\n", 96},
      {"Xft.dpi: -192\n", 96},
      {"Xft.dpi: 4800\n", 96},
      {"Xft.dpi: nan\n", 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources ? c.resources : "(null)");
    EXPECT_EQ(ParseDisplayScale(c.resources).dpi, c.dpi);
  }
}

TEST(DisplayScaleParse, ConvertsTheLayoutsPixelsAndPicksAWholeImageFactor) {
  struct Case {
    int dpi;
    int width, height, pageArea;  // Px(510), Px(430), Px(320)
    int imageFactor;
    double pointsPx;  // PointsToPx(7.5)
  };
  const Case cases[] = {
      {96, 510, 430, 320, 1, 10.0},   {120, 638, 538, 400, 1, 12.5},
      {144, 765, 645, 480, 1, 15.0},  {192, 1020, 860, 640, 2, 20.0},
      {288, 1530, 1290, 960, 3, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    DisplayScale scale;
    scale.dpi = c.dpi;
    EXPECT_EQ(scale.Px(510), c.width);
    EXPECT_EQ(scale.Px(430), c.height);
    EXPECT_EQ(scale.Px(320), c.pageArea);
    EXPECT_EQ(scale.Px(0), 0);
    EXPECT_EQ(scale.ImageFactor(), c.imageFactor);
    EXPECT_DOUBLE_EQ(scale.PointsToPx(7.5), c.pointsPx);
    EXPECT_EQ(scale.Scaled(), c.dpi != 96);
  }
}

// --- the wizard at one resolution (runs in the child) ----------------------

const char kDpiVariable[] = "DV_SCALE_TEST_DPI";
const char kFontsVariable[] = "DV_SCALE_TEST_FONTS";  // "none": fontconfig finds none
const char kLanguageVariable[] = "DV_SCALE_TEST_LANGUAGE";  // a language code

bool IsLabelLike(Widget w) { return XmIsLabel(w) || XmIsLabelGadget(w); }

// The edges of a widget in root coordinates.
struct Span {
  int left, top, right, bottom;
};
Span SpanOf(Widget w) {
  Position x = 0, y = 0;
  XtTranslateCoords(w, 0, 0, &x, &y);
  Dimension width = 0, height = 0, border = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNborderWidth, &border, nullptr);
  return {x, y, x + width + 2 * border, y + height + 2 * border};
}

// Width the label's text needs, as the toolkit itself sizes it: a twin of
// the label (same class and parent, so the same fonts, margins and, for a
// toggle, indicator), showing the same text and sized by Motif from it.
int NeededWidth(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  Widget twin = XtVaCreateWidget(XtName(w), XtClass(w), XtParent(w), XmNlabelString, s,
                                 XmNrecomputeSize, True, nullptr);
  if (s) XmStringFree(s);
  Dimension width = 0;
  XtVaGetValues(twin, XmNwidth, &width, nullptr);
  XtDestroyWidget(twin);
  return width;
}

std::string Text(Widget w) {
  std::string name = XtName(w);
  return "\"" + name + "\"";
}

bool Blank(Widget w) { return std::string(XtName(w)).find_first_not_of(' ') == std::string::npos; }

// Every managed widget below `root`, depth first.
void Managed(Widget root, std::vector<Widget>* out) {
  if (root == nullptr || !XtIsManaged(root)) return;
  out->push_back(root);
  if (!XtIsComposite(root)) return;
  for (Widget c : gui_test::Children(root)) Managed(c, out);
}

// No two managed children of a row or column of `list` overlap.
void CheckNoOverlap(const std::vector<Widget>& list) {
  for (Widget parent : list) {
    if (!XmIsRowColumn(parent)) continue;
    std::vector<Widget> children;
    for (Widget c : gui_test::Children(parent))
      if (XtIsManaged(c)) children.push_back(c);
    for (size_t i = 0; i < children.size(); ++i)
      for (size_t j = i + 1; j < children.size(); ++j) {
        const Span a = SpanOf(children[i]), b = SpanOf(children[j]);
        const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top ||
                           b.bottom <= a.top;
        EXPECT_TRUE(apart) << Text(children[i]) << " overlaps " << Text(children[j]);
      }
  }
}

// Checks the page being shown: no label narrower than its text, every label,
// field and button (blank fillers aside) inside the page area or, for the
// button row, inside the window, no neighbours overlapping.
void CheckShownPage(const std::string& page) {
  SCOPED_TRACE(page);
  gui_test::Drain();
  XSync(XtDisplay(topLevel), False);
  gui_test::Drain();
  const Span window = SpanOf(topLevel);
  const Span area = SpanOf(pageArea);
  std::vector<Widget> column, buttons;
  Managed(currentWin->m_frameControls, &column);
  Managed(buttonRow, &buttons);
  ASSERT_FALSE(column.empty());
  ASSERT_FALSE(buttons.empty());
  int labels = 0;
  for (const std::vector<Widget>* list : {&column, &buttons}) {
    const Span& room = list == &column ? area : window;
    for (Widget w : *list) {
      const bool label = IsLabelLike(w);
      const bool control = XmIsText(w) || XmIsToggleButton(w) || XmIsToggleButtonGadget(w);
      if (!label && !control) continue;
      if (label && Blank(w)) continue;
      const Span s = SpanOf(w);
      if (label) {
        ++labels;
        EXPECT_LE(NeededWidth(w), s.right - s.left) << Text(w) << " is cut";
      }
      EXPECT_GE(s.left, room.left) << Text(w) << " starts left of its space";
      EXPECT_LE(s.right, room.right) << Text(w) << " ends right of its space";
      EXPECT_GE(s.top, room.top) << Text(w) << " starts above its space";
      EXPECT_LE(s.bottom, room.bottom) << Text(w) << " ends below its space";
    }
  }
  EXPECT_GT(labels, 0);
  CheckNoOverlap(column);
  CheckNoOverlap(buttons);
}

// In a language other than English the page's default button shows its
// translation, not its English name.
void CheckTranslated(const std::string& page) {
  if (UiLanguage() == Language::kEnglish) return;
  SCOPED_TRACE(page);
  ASSERT_NE(currentWin->m_defaultButton, nullptr);
  XmString s = nullptr;
  XtVaGetValues(currentWin->m_defaultButton, XmNlabelString, &s, nullptr);
  ASSERT_NE(s, nullptr);
  char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                  nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(s);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), UiText(XtName(currentWin->m_defaultButton)));
  EXPECT_NE(std::string(text), XtName(currentWin->m_defaultButton));
  XtFree(text);
}

// The text a label shows.
std::string Shown(Widget label) { return StringResourceText(label, XmNlabelString); }

// The captions whose English text is "Name:": a person's first name on the
// new-account page, the computer's name on the Settings page. Each shows its
// own translation (the computer's has a context: NC_).
struct CaptionCase {
  Language language;
  const char* page;
  const char* name;  // the widget's name, its English text
  const char* shown;
};
const char kPersonName[] = "       Name: ";
const char kComputerName[] = "            Name: ";
const CaptionCase kNameCaptions[] = {
    {Language::kEnglish, "New account", kPersonName, "       Name: "},
    {Language::kEnglish, "Settings", kComputerName, "            Name: "},
    {Language::kGerman, "New account", kPersonName, "       Vorname: "},
    {Language::kGerman, "Settings", kComputerName, "            Name: "},
    {Language::kFrench, "New account", kPersonName, "       Prénom : "},
    {Language::kFrench, "Settings", kComputerName, "            Nom : "},
    {Language::kSpanish, "Settings", kComputerName, "            Nombre: "},
    {Language::kItalian, "Settings", kComputerName, "            Nome: "},
    {Language::kBrazilianPortuguese, "Settings", kComputerName, "            Nome: "},
    {Language::kPolish, "New account", kPersonName, "       Imię: "},
    {Language::kPolish, "Settings", kComputerName, "            Nazwa: "},
    {Language::kRussian, "New account", kPersonName, "       Имя: "},
    {Language::kRussian, "Settings", kComputerName, "            Имя компьютера: "},
    {Language::kJapanese, "New account", kPersonName, "       名: "},
    {Language::kJapanese, "Settings", kComputerName, "            名前: "},
    {Language::kSimplifiedChinese, "New account", kPersonName, "       名： "},
    {Language::kSimplifiedChinese, "Settings", kComputerName, "            名称： "},
};

// The "Name:" captions of the page being shown, in the wizard's language.
void CheckNameCaptions(const std::string& page) {
  for (const CaptionCase& c : kNameCaptions) {
    if (c.language != UiLanguage() || page != c.page) continue;
    SCOPED_TRACE(page + " [" + c.name + "]");
    Widget caption = gui_test::FindByName(currentWin->m_frameControls, c.name);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(Shown(caption), c.shown);
  }
}

// Processes the window's events until `done` holds; false after `limitMs`.
bool ShownUntil(const std::function<bool()>& done, int limitMs = 15000) {
  for (int waited = 0; !done(); waited += 10) {
    if (waited >= limitMs) return false;
    gui_test::Drain();
    usleep(10000);
  }
  return true;
}

// The outcome page's stand-in deployment: the package comes at 20,000 bytes
// a second (a time left of more than a minute) until gStall opens, then
// nothing until gEnd opens; then the other steps, and SELinux refuses the
// label, whose failure is the page's longest text.
dvtest::Gate gStall, gEnd;
DeployResult DownloadsStallsThenLabelFails(unsigned, DeployObserver* o) {
  constexpr long kLength = 1843507;
  o->StepStarted(kStepDownload);
  long body = 0;
  do {
    body += 1000;
    o->BytesReceived(body + 180);
    o->PackageReceived(body, kLength);
  } while (!gStall.WaitAtMost(std::chrono::milliseconds(50)));
  gEnd.Wait();
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployLabelFailed;
}

// Whether `note` is the stall's text for some whole number of seconds.
bool IsStallNote(const std::string& note) {
  for (long seconds = 0; seconds < 60; ++seconds)
    if (note == GaugeStallText(seconds, UiLanguage())) return true;
  return false;
}

// The outcome page in the wizard's frame at each stage of its stand-in.
void CheckOutcomePage() {
  SetLogName("diroverizo_installer.log");
  gStall.Close();
  gEnd.Close();
  OutcomePage page(DownloadsStallsThenLabelFails, 0, 300);
  std::string timeLeft;
  PageScript script;
  script.Then([&] {
    const bool estimated = ShownUntil([&] {
      timeLeft = Shown(page.m_note);
      return timeLeft.find_first_not_of(' ') != std::string::npos;
    });
    EXPECT_TRUE(estimated) << "no time left beside the bar";
    EXPECT_NE(Shown(page.m_steps[kStepDownload]).find("1,843,507"), std::string::npos)
        << Shown(page.m_steps[kStepDownload]);
    CheckShownPage("Outcome, time left: " + timeLeft);
    gStall.Open();
    EXPECT_TRUE(ShownUntil([&] { return IsStallNote(Shown(page.m_note)); }))
        << "no stall beside the bar: " << Shown(page.m_note);
    CheckShownPage("Outcome, stalled: " + Shown(page.m_note));
    gEnd.Open();
    EXPECT_TRUE(ShownUntil([&] { return page.m_progress.finished; }));
    EXPECT_EQ(Shown(page.m_status), UiText(kOutcomeLabelFailed));
    EXPECT_EQ(Shown(page.m_statusMore), UiText(kOutcomeLabelFailedMore));
    CheckShownPage("Outcome, SELinux failure");
    Press(kOkButtonName);
  });
  script.Arm();
  EXPECT_EQ(page.Run(), kDeployLabelFailed);
  EXPECT_TRUE(script.Done());
  gStall.Open();
  gEnd.Open();
}

// The size of the window at each resolution: the 96 dpi layout's 510 by
// 430 pixels and 320-pixel page area, scaled.
struct Expected {
  int dpi, width, height, pageArea, logoWidth;
};
const Expected kExpected[] = {
    {96, 510, 430, 320, 493},
    {144, 765, 645, 480, 493},
    {192, 1020, 860, 640, 986},
};

// The width of the button row's Cancel ("  Cancel  ", 10 columns) in
// English at each resolution, with DejaVu or with the core fonts: 72
// pixels at 96 dpi (the toolkit's own size of ten 6-pixel characters with
// the core font), growing with the display's scale.
struct ButtonWidth {
  int dpi;
  bool fonts;
  int cancelWidth;
};
const ButtonWidth kCancelWidths[] = {
    {96, true, 72}, {144, true, 108}, {192, true, 144}, {96, false, 72}, {192, false, 144},
};

// The English Cancel button of the page being shown has its known width.
void CheckCancelWidth(int dpi, bool fonts) {
  if (UiLanguage() != Language::kEnglish) return;
  std::vector<Widget> buttons;
  Managed(buttonRow, &buttons);
  Widget cancel = nullptr;
  for (Widget w : buttons)
    if (std::string(XtName(w)) == "  Cancel  ") cancel = w;
  ASSERT_NE(cancel, nullptr);
  Dimension width = 0;
  XtVaGetValues(cancel, XmNwidth, &width, nullptr);
  for (const ButtonWidth& c : kCancelWidths) {
    if (c.dpi == dpi && c.fonts == fonts) {
      EXPECT_EQ(width, c.cancelWidth);
    }
  }
}

void CheckWizardAt(int dpi, bool fonts, Language language = Language::kEnglish) {
  const Expected* expected = nullptr;
  for (const Expected& e : kExpected)
    if (e.dpi == dpi) expected = &e;
  ASSERT_NE(expected, nullptr);
  // As a desktop does: the resolution in the display's resources.
  const std::string line = "echo 'Xft.dpi: " + std::to_string(dpi) + "' | DISPLAY=" +
                           xvfb::Display() + " xrdb -override";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  SetUiLanguage(language);
  ASSERT_TRUE(StartTestGui());

  const ScaledLook& look = BaseWin::Look();
  EXPECT_EQ(look.scale.dpi, dpi);
  EXPECT_TRUE(look.covers);
  EXPECT_EQ(UiLanguage(), language) << "no font draws the language (scripts/install-deps.sh)";
  if (language == Language::kSimplifiedChinese || language == Language::kJapanese) {
    // A font of their script, which DejaVu Sans is not.
    EXPECT_TRUE(look.antialiased);
    EXPECT_NE(look.family, "DejaVu Sans");
  } else if (fonts) {
    EXPECT_TRUE(look.antialiased) << "no Xft font (scripts/install-deps.sh installs DejaVu)";
    EXPECT_EQ(look.family, "DejaVu Sans");
    EXPECT_EQ(look.textFamily, "DejaVu Sans Mono");
    EXPECT_NE(look.table, nullptr);
  } else {
    // The core fonts: Motif's own at 96 dpi, where the layout is the
    // toolkit's as it always was (an 80-column heading is 80 characters of
    // 6 pixels and its margins).
    EXPECT_FALSE(look.antialiased);
    if (dpi == 96) {
      EXPECT_EQ(look.table, nullptr);
    }
  }

  Dimension width = 0, height = 0, area = 0;
  int minW = 0, maxW = 0;
  XtVaGetValues(topLevel, XmNwidth, &width, XmNheight, &height, XmNminWidth, &minW, XmNmaxWidth,
                &maxW, nullptr);
  XtVaGetValues(pageArea, XmNheight, &area, nullptr);
  EXPECT_EQ(width, expected->width);
  EXPECT_EQ(height, expected->height);
  EXPECT_EQ(minW, expected->width);
  EXPECT_EQ(maxW, expected->width);
  EXPECT_EQ(area, expected->pageArea);
  if (dpi > 96) {
    EXPECT_GT(width, 510);
    EXPECT_GT(height, 430);
  }
  Window root;
  int x, y;
  unsigned logoW = 0, logoH = 0, b, depth;
  ASSERT_TRUE(XGetGeometry(XtDisplay(topLevel), logoPixmap, &root, &x, &y, &logoW, &logoH,
                           &b, &depth));
  EXPECT_EQ(static_cast<int>(logoW), expected->logoWidth);
  EXPECT_EQ(static_cast<int>(logoH), 52 * expected->logoWidth / 493);

  // Every page as the user first sees it, left by its own buttons.
  ResetWizardState();
  RegistrationPages registration;
  bool accepted = false;
  LoginFields login;
  PersonalFields person;
  NewUserFields newUser;
  ComputerFields computer;
  computer.name = "office-pc";
  struct PageCase {
    const char* name;
    std::function<int()> show;
    std::string leave;
  };
  const PageCase pages[] = {
      {"Welcome", WelcomePage, kCancel},
      {"License", [&] { return LicensePage(&accepted); }, kCancel},
      {"Register", [&] { return registration.Login(&login); }, kCancel},
      {"New account", [&] { return registration.NewAccount(&person); }, kCancel},
      {"New user", [&] { return registration.NewUser(&newUser); }, kCancel},
      {"Settings", [&] { return registration.Settings(&computer); }, kCancel},
      {"Finish", FinishPage, kFinish},
      {"Previous version", PreviousVersionPage, kCancel},
  };
  for (const PageCase& p : pages) {
    PageScript script;
    script.Then([&] {
      CheckShownPage(p.name);
      CheckTranslated(p.name);
      CheckNameCaptions(p.name);
      if (std::string(p.name) == "Welcome") CheckCancelWidth(dpi, fonts);
      Press(p.leave);
    });
    script.Arm();
    p.show();
    EXPECT_TRUE(script.Done()) << p.name;
  }
  // The removal's pages.
  const PageCase removalPages[] = {
      {"Removal question", UninstallQuestionPage, kCancel},
      {"Not installed", [] { UninstallNotInstalledPage(); return 0; }, kOkButtonName},
      {"Removed", [] { UninstallDonePage(RemovalEnd::kRemoved, "/var/log/x.log"); return 0; },
       kOkButtonName},
      {"Server not told",
       [] { UninstallDonePage(RemovalEnd::kRemovedServerNotTold, "/var/log/x.log"); return 0; },
       kOkButtonName},
      {"Incomplete",
       [] { UninstallDonePage(RemovalEnd::kIncomplete, "/var/log/x.log"); return 0; },
       kOkButtonName},
  };
  for (const PageCase& p : removalPages) {
    PageScript script;
    script.Then([&] {
      CheckShownPage(p.name);
      Press(p.leave);
    });
    script.Arm();
    p.show();
    EXPECT_TRUE(script.Done()) << p.name;
  }

  CheckOutcomePage();

  // The road through the buttons that needs no server: Welcome, License,
  // Register, New Account, and back.
  ResetWizardState();
  PageScript road;
  road.Then([] { Press(kNext); })
      .Then([] { AcceptLicenseAndGoOn(); })
      .Then([] { Press("New Account"); })
      .Then([] { Press(kBack); })
      .Then([] { Press(kCancel); });
  road.Arm();
  RegistrationPages roadPages;
  bool roadAccepted = false;
  LoginFields roadLogin;
  PersonalFields roadPerson;
  int code = WelcomePage();
  if (code == kCodeLicense) code = LicensePage(&roadAccepted);
  if (code == kCodeLogin) code = roadPages.Login(&roadLogin);
  if (code == kCodeNewAccount) code = roadPages.NewAccount(&roadPerson);
  if (code == kCodeLogin) code = roadPages.Login(&roadLogin);
  EXPECT_EQ(code, kCodeCancel);
  EXPECT_TRUE(road.Done());
  EXPECT_EQ(road.Pages().size(), 5u);

  if (!fonts && dpi == 96) {
    InstWin page;
    page.Init("Welcome", "Step 1 of 5");
    Widget heading = gui_test::Children(page.m_frameControls)[0];
    Dimension headingWidth = 0;
    unsigned char recompute = False;
    XtVaGetValues(heading, XmNwidth, &headingWidth, XmNrecomputeSize, &recompute, nullptr);
    EXPECT_EQ(headingWidth, 80 * 6 + 4);
    EXPECT_TRUE(recompute) << "the toolkit's own sizing is left alone";
  }
}

struct Resolution {
  int dpi;
  bool fonts;  // false: fontconfig has an empty configuration (no font)
};

class WizardAtResolution : public ::testing::TestWithParam<Resolution> {};

TEST_P(WizardAtResolution, GrowsWithTheDisplayAndKeepsEveryLabelWhole) {
  const char* inside = std::getenv(kDpiVariable);
  if (inside != nullptr) {
    const char* fonts = std::getenv(kFontsVariable);
    CheckWizardAt(std::atoi(inside), fonts == nullptr || std::string(fonts) != "none");
    return;
  }
  dvtest::ChildOptions options;
  std::string output;
  options.output = &output;
  options.dieWithParent = true;
  options.environment.push_back({kDpiVariable, std::to_string(GetParam().dpi)});
  char folder[] = "/tmp/dv-scale-XXXXXX";
  const bool empty = !GetParam().fonts;
  if (empty) {
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string config = std::string(folder) + "/fonts.conf";
    FILE* f = std::fopen(config.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
    std::fclose(f);
    options.environment.push_back({"FONTCONFIG_FILE", config});
    options.environment.push_back({kFontsVariable, "none"});
  }
  const int status =
      dvtest::RunChild({dvtest::SelfPath(), dvtest::CurrentTestFilter()}, options);
  EXPECT_TRUE(dvtest::ExitedWithZero(status)) << output;
  if (empty) std::system(("rm -rf " + std::string(folder)).c_str());
}

// One language at one resolution, in a child process as above.
struct LanguageAt {
  Language language;
  int dpi;
};

void PrintTo(const LanguageAt& p, std::ostream* os) {
  *os << LanguageCode(p.language) << " at " << p.dpi << " dpi";
}

class WizardInLanguage : public ::testing::TestWithParam<LanguageAt> {};

TEST_P(WizardInLanguage, ShowsEveryPageTranslatedWithEveryLabelWhole) {
  const char* inside = std::getenv(kDpiVariable);
  const char* language = std::getenv(kLanguageVariable);
  if (inside != nullptr && language != nullptr) {
    CheckWizardAt(std::atoi(inside), true, LanguageFromCode(language));
    return;
  }
  dvtest::ChildOptions options;
  std::string output;
  options.output = &output;
  options.dieWithParent = true;
  options.environment.push_back({kDpiVariable, std::to_string(GetParam().dpi)});
  options.environment.push_back({kLanguageVariable, LanguageCode(GetParam().language)});
  const int status =
      dvtest::RunChild({dvtest::SelfPath(), dvtest::CurrentTestFilter()}, options);
  EXPECT_TRUE(dvtest::ExitedWithZero(status)) << output;
}

// The read-only place's alert, which opens before the wizard (no frame),
// at `dpi` in `language`: its lines whole, inside the window, apart, the
// place's line translated.
void CheckReadOnlyAlertAt(int dpi, Language language) {
  const std::string line = "echo 'Xft.dpi: " + std::to_string(dpi) + "' | DISPLAY=" +
                           xvfb::Display() + " xrdb -override";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  SetUiLanguage(language);
  static char arg0[] = "gui-tests";
  static char* argv[] = {arg0, nullptr};
  BaseWin::InitGUI(1, argv, false);
  ASSERT_NE(topLevel, nullptr);
  EXPECT_EQ(UiLanguage(), language);
  const std::string place = "/etc/systemd/system";
  PageScript script;
  script.Then([&] {
    CheckShownPage("Read-only place alert");
    std::vector<std::string> lines;
    for (Widget w : gui_test::Children(currentWin->m_frameControls))
      if (IsLabelLike(w)) lines.push_back(Shown(w));
    const std::string shown = UiFormat("%s is read-only or cannot take new files.", place.c_str());
    EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << shown;
    if (language != Language::kEnglish) {
      EXPECT_NE(shown, place + " is read-only or cannot take new files.");
    }
    Press(kOkButtonName);
  });
  script.Arm();
  AlertReadOnlyPlaceWindow(place);
  EXPECT_TRUE(script.Done());
}

class AlertInLanguage : public ::testing::TestWithParam<LanguageAt> {};

TEST_P(AlertInLanguage, ShowsTheReadOnlyPlaceWithEveryLineWhole) {
  const char* inside = std::getenv(kDpiVariable);
  const char* language = std::getenv(kLanguageVariable);
  if (inside != nullptr && language != nullptr) {
    CheckReadOnlyAlertAt(std::atoi(inside), LanguageFromCode(language));
    return;
  }
  dvtest::ChildOptions options;
  std::string output;
  options.output = &output;
  options.dieWithParent = true;
  options.environment.push_back({kDpiVariable, std::to_string(GetParam().dpi)});
  options.environment.push_back({kLanguageVariable, LanguageCode(GetParam().language)});
  const int status =
      dvtest::RunChild({dvtest::SelfPath(), dvtest::CurrentTestFilter()}, options);
  EXPECT_TRUE(dvtest::ExitedWithZero(status)) << output;
}

// Where fontconfig knows only DejaVu (no font of Japanese), a Japanese
// wizard shows English, in DejaVu Sans, rather than empty boxes.
TEST(WizardWithoutAFontOfTheScript, ShowsEnglish) {
  const char* inside = std::getenv(kLanguageVariable);
  if (inside != nullptr) {
    SetUiLanguage(LanguageFromCode(inside));
    ASSERT_TRUE(StartTestGui());
    EXPECT_FALSE(BaseWin::Look().covers);
    EXPECT_EQ(BaseWin::Look().family, "DejaVu Sans");
    EXPECT_EQ(UiLanguage(), Language::kEnglish);
    PageScript script;
    script.Then([] {
      CheckShownPage("Welcome");
      XmString s = nullptr;
      XtVaGetValues(currentWin->m_defaultButton, XmNlabelString, &s, nullptr);
      char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT,
                                                      XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      XmStringFree(s);
      EXPECT_STREQ(text, kNext.c_str());
      XtFree(text);
      Press(kCancel);
    });
    script.Arm();
    WelcomePage();
    EXPECT_TRUE(script.Done());
    return;
  }
  char folder[] = "/tmp/dv-scale-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string config = std::string(folder) + "/fonts.conf";
  FILE* f = std::fopen(config.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f,
               "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
               "<cachedir>%s</cachedir></fontconfig>\n",
               folder);
  std::fclose(f);
  dvtest::ChildOptions options;
  std::string output;
  options.output = &output;
  options.dieWithParent = true;
  options.environment.push_back({kLanguageVariable, "ja"});
  options.environment.push_back({"FONTCONFIG_FILE", config});
  const int status =
      dvtest::RunChild({dvtest::SelfPath(), dvtest::CurrentTestFilter()}, options);
  EXPECT_TRUE(dvtest::ExitedWithZero(status)) << output;
  std::system(("rm -rf " + std::string(folder)).c_str());
}

std::vector<LanguageAt> LanguagesAtResolutions() {
  std::vector<LanguageAt> all;
  for (Language language : kAllLanguages) {
    if (language == Language::kEnglish) continue;
    for (int dpi : {96, 192}) all.push_back({language, dpi});
  }
  all.push_back({Language::kGerman, 144});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Catalogs, WizardInLanguage, ::testing::ValuesIn(LanguagesAtResolutions()),
                         [](const ::testing::TestParamInfo<LanguageAt>& info) {
                           return std::string(LanguageCode(info.param.language)) + "_" +
                                  std::to_string(info.param.dpi) + "dpi";
                         });

INSTANTIATE_TEST_SUITE_P(Catalogs, AlertInLanguage, ::testing::ValuesIn(LanguagesAtResolutions()),
                         [](const ::testing::TestParamInfo<LanguageAt>& info) {
                           return std::string(LanguageCode(info.param.language)) + "_" +
                                  std::to_string(info.param.dpi) + "dpi";
                         });

INSTANTIATE_TEST_SUITE_P(Dpi, WizardAtResolution,
                         ::testing::Values(Resolution{96, true}, Resolution{144, true},
                                           Resolution{192, true}, Resolution{96, false},
                                           Resolution{192, false}),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                           return std::to_string(info.param.dpi) + "dpi" +
                                  (info.param.fonts ? "" : "WithoutFonts");
                         });

}  // namespace
