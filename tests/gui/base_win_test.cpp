// The window toolkit under a private X server: the widget tree the builders
// make, the button rows, the page loop, dialogs, closing through the window
// manager, password masking and the drop-down choice.
#include <gtest/gtest.h>

#include <Xm/ComboBox.h>
#include <X11/Xft/Xft.h>
#include <Xm/Frame.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui/base_win.h"
#include "gui/countries.h"
#include "gui/inst_win.h"
#include "gui/page_codes.h"
#include "gui/ui_text.h"
#include "tests/gui/gui_driver.h"

using gui_test::Blanks;
using gui_test::ChildNames;
using gui_test::FindByName;
using gui_test::kBack;
using gui_test::kCancel;
using gui_test::kFinish;
using gui_test::kNext;
using gui_test::Press;
using gui_test::ShowPage;

namespace {

// Each test runs on the driver's toolkit fixture and reads the window globals it leaves in place,
// such as topLevel, mainColumn, pageArea and buttonRow.
class Toolkit : public gui_test::ToolkitTest {};

// Copies a text field's content into a std::string and frees the toolkit's buffer; a null result
// becomes "", so an empty field compares equal to "".
std::string ValueOf(Widget text) {
  char* v = XmTextGetString(text);
  std::string s = v ? v : "";
  XtFree(v);
  return s;
}

// Spells each byte as two lowercase hex digits, high half first, then a space: a blank (0x20)
// becomes "20 ". It is used only in failure messages, so trailing blanks or stray bytes of a
// heading show up where a plain string would hide them.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Drops every password buffer, so that a test starts as a fresh run does.
void ClearPasswordBuffers() {
  // Frees and nulls the buffer of every kind from 0 up to kMaskKinds, so Buffer reports "<null>"
  // for each one until a field of that kind takes input.
  for (int kind = 0; kind < kMaskKinds; ++kind) {
    char** b = PasswordBuffer(kind);
    XtFree(*b);
    *b = nullptr;
  }
}

// The text a label shows (its label string).
std::string LabelText(Widget label) {
  XmString s = nullptr;
  XtVaGetValues(label, XmNlabelString, &s, nullptr);
  if (s == nullptr) return "<none>";
  char* text = static_cast<char*>(
      XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  XmStringFree(s);
  std::string out = text ? text : "<none>";
  XtFree(text);
  return out;
}

// Sets the wizard's language for one test and back to English after it.
class InLanguage {
 public:
  // The destructor puts English back even when an expectation in the scope fails, so the next case
  // or test never starts in another language.
  explicit InLanguage(Language language) { SetUiLanguage(language); }
  ~InLanguage() { SetUiLanguage(Language::kEnglish); }
};

// The current password buffer of one kind, with "<null>" when either the pointer or the buffer is
// null, so an untouched kind is told apart from an empty password.
std::string Buffer(int kind) {
  char** b = PasswordBuffer(kind);
  return (b && *b) ? *b : "<null>";
}

}  // namespace

// The widget paths name the tree: frameTotal holds frameLogo and then frameFixed, and the globals
// mainColumn, logoFrame and pageArea must be those same widgets.
TEST_F(Toolkit, InitGUIBuildsTheMainWindowTree) {
  Widget total = XtNameToWidget(topLevel, "frameTotal");
  ASSERT_EQ(total, mainColumn);
  EXPECT_EQ(XtNameToWidget(topLevel, "frameTotal.frameLogo"), logoFrame);
  EXPECT_EQ(XtNameToWidget(topLevel, "frameTotal.frameFixed"), pageArea);
  std::vector<std::string> order = ChildNames(mainColumn);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ("frameLogo", order[0]);
  EXPECT_EQ("frameFixed", order[1]);
  EXPECT_TRUE(XmIsRowColumn(mainColumn));
  EXPECT_TRUE(XmIsFrame(pageArea));

  // The logo label "..." shows the logo pixmap without margins.
  std::vector<Widget> logo = gui_test::Children(logoFrame);
  ASSERT_EQ(1u, logo.size());
  EXPECT_STREQ("...", XtName(logo[0]));
  unsigned char type = 0;
  Pixmap pixmap = 0;
  // Seeded with 9, so a sum of 0 below proves that all three margins were read back as zero rather
  // than left as they were.
  Dimension mh = 9, mw = 9, ml = 9;
  XtVaGetValues(logo[0], XmNlabelType, &type, XmNlabelPixmap, &pixmap,
                XmNmarginHeight, &mh, XmNmarginWidth, &mw, XmNmarginLeft, &ml,
                nullptr);
  EXPECT_EQ(XmPIXMAP, type);
  EXPECT_NE(0u, pixmap);
  EXPECT_EQ(logoPixmap, pixmap);
  EXPECT_EQ(0, mh + mw + ml);
  EXPECT_NE(0u, iconPixmap);

  char* title = nullptr;
  char* iconName = nullptr;
  Dimension w = 0, h = 0, fh = 0;
  int minW = 0, maxW = 0, minH = 0, maxH = 0;
  XtVaGetValues(topLevel, XmNtitle, &title, XmNiconName, &iconName, XmNwidth,
                &w, XmNheight, &h, XmNminWidth, &minW, XmNmaxWidth, &maxW,
                XmNminHeight, &minH, XmNmaxHeight, &maxH, nullptr);
  EXPECT_STREQ("DIRoverizo Setup", title);
  EXPECT_STREQ("DIRoverizo Setup", iconName);
  EXPECT_EQ(510, w);
  EXPECT_EQ(430, h);
  // Minimum and maximum both equal the size, so the window manager is not allowed to resize the
  // window.
  EXPECT_EQ(510, minW);
  EXPECT_EQ(510, maxW);
  EXPECT_EQ(430, minH);
  EXPECT_EQ(430, maxH);
  XtVaGetValues(pageArea, XmNheight, &fh, nullptr);
  // The page area keeps 320 of the window's 430 pixels; the rest goes to the logo and the button
  // row.
  EXPECT_EQ(320, fh);
}

TEST(ComposeHeading, PadsTheStepFlushRightOrJoins) {
  // Traced: "Welcome" (7) and "Step 1 of 5" (11) leave 80 - 18 = 62 blanks; "DIRoverizo Setup"
  // (16) with the step " " gets 63 blanks plus that blank, 64 in all; 250 H's plus "Step 1 of 5"
  // makes 261 characters, of which only 255 fit, ending in "Step ".
  const std::string longTitle(70, 'T');
  const std::string huge(300, 'H');
  const std::string huge250 = huge.substr(0, 250);
  struct Case {
    const char* title;
    const char* step;
    std::string want;
  } cases[] = {
      {"Welcome", "Step 1 of 5", "Welcome" + Blanks(80 - 7 - 11) + "Step 1 of 5"},
      {"DIRoverizo Setup", " ", "DIRoverizo Setup" + Blanks(64)},
      {"Finish", nullptr, "Finish"},
      {"Finish", "", "Finish"},
      // 79 characters together still get one space; 80 and more are joined.
      {longTitle.c_str(), "123456789", longTitle + " " + "123456789"},
      {longTitle.c_str(), "1234567890", longTitle + "1234567890"},
      {longTitle.c_str(), "Step 2 of 5 (extended)", longTitle + "Step 2 of 5 (extended)"},
      // The heading buffer holds 255 characters: longer texts are cut.
      {huge.c_str(), "Step", huge.substr(0, 255)},
      {huge250.c_str(), "Step 1 of 5", huge250 + "Step "},
  };
  for (const Case& c : cases) {
    // The buffer is first filled with 'x', so a missing terminator or bytes that ComposeHeading
    // never wrote show up as extra characters in the comparison.
    char out[kHeadingSize];
    memset(out, 'x', sizeof out);
    ComposeHeading(c.title, c.step, out);
    EXPECT_EQ(c.want, std::string(out))
        << "title " << c.title << " step " << (c.step ? c.step : "(null)")
        << "\n got  " << Hex(out) << "\n want " << Hex(c.want);
  }
}

TEST_F(Toolkit, InitAddsHeadingAndSeparatorThenLines) {
  InstWin page;
  page.Init("Welcome", "Step 1 of 5");
  ASSERT_NE(nullptr, page.m_frameControls);
  EXPECT_EQ(pageArea, XtParent(page.m_frameControls));
  EXPECT_STREQ("frameControls", XtName(page.m_frameControls));
  // The page's column stays unmanaged until the page is shown.
  EXPECT_FALSE(XtIsManaged(page.m_frameControls));
  // A count of zero or less adds no line and returns 0.
  EXPECT_EQ(0, page.AddNullLine(0));
  EXPECT_EQ(0, page.AddNullLine(-2));
  Widget first = page.AddLabel("This wizard will install DIRoverizo.", 1);
  EXPECT_STREQ("This wizard will install DIRoverizo.", XtName(first));
  page.AddNullLine(2);
  page.AddLabel("Last line", 0);
  // The blank line after the wizard text comes from AddLabel's count of 1, and AddNullLine(2) adds
  // two more, which gives three " " lines before "Last line". The heading is 7 + 62 + 11 = 80
  // columns.
  std::vector<std::string> want = {
      "Welcome" + Blanks(62) + "Step 1 of 5", "sep",
      "This wizard will install DIRoverizo.", " ", " ", " ", "Last line"};
  EXPECT_EQ(want, ChildNames(page.m_frameControls));
  std::vector<Widget> kids = gui_test::Children(page.m_frameControls);
  EXPECT_TRUE(XmIsSeparator(kids[1]));
}

// With both title and step null, Init adds neither the heading nor the separator, so the only
// child is the blank line.
TEST_F(Toolkit, InitWithoutTitleAndStepHasNoHeading) {
  InstWin page;
  page.Init(nullptr, nullptr);
  page.AddNullLine(1);
  EXPECT_EQ(std::vector<std::string>{" "}, ChildNames(page.m_frameControls));
}

TEST_F(Toolkit, EditFieldFillerMakesLabelsEndInColumnThirty) {
  // Filler and caption together take 30 columns: 9 + 21 for "Username:", 13 + 17 for "       Name:
  // ", 29 + 1. At 30 or more the filler is empty instead of negative, and the caption is never
  // cut.
  struct Case {
    std::string label;
    std::string filler;
  } cases[] = {
      {"Username:", Blanks(21)},
      {"       Name: ", Blanks(17)},
      {std::string(29, 'L'), Blanks(1)},
      {std::string(30, 'L'), ""},
      {std::string(41, 'L'), ""},
  };
  InstWin page;
  page.Init(nullptr, nullptr);
  for (const Case& c : cases) {
    Widget field = page.AddEditBoxC(c.label.c_str(), "initial", false, 0);
    Widget row = XtParent(field);
    EXPECT_STREQ("rowcolumn2", XtName(row));
    EXPECT_TRUE(XtIsManaged(row));
    // Each edit row holds the filler, the caption and the text field, whose widget name is "buf
    // 01" in every case.
    std::vector<std::string> want = {c.filler, c.label, "buf 01"};
    EXPECT_EQ(want, ChildNames(row)) << "label [" << c.label << "]";
    EXPECT_EQ("initial", ValueOf(field));
    Boolean editable = False;
    XtVaGetValues(field, XmNeditable, &editable, nullptr);
    EXPECT_TRUE(editable);
  }
  // A null initial text gives an empty field.
  EXPECT_EQ("", ValueOf(page.AddEditBoxC("Name:", nullptr, false, 0)));
}

// The look-up of a label given with the spaces that place it, with and
// without a context: the spaces stay, the context is never shown.
TEST(UiText, KeepsTheSpacesAndShowsNoContext) {
  // The leading and trailing spaces are part of the literal around the context macro, and the
  // look-up must keep them in the shown text.
  const char* computer = "            " NC_("computer", "Name:") " ";
  const char* person = "       Name: ";
  struct Case {
    Language language;
    const char* text;
    std::string shown;
  };
  const Case cases[] = {
      {Language::kEnglish, computer, "            Name: "},
      {Language::kEnglish, person, "       Name: "},
      {Language::kGerman, computer, "            Name: "},
      {Language::kGerman, person, "       Vorname: "},
      {Language::kFrench, computer, "            Nom : "},
      {Language::kFrench, person, "       Prénom : "},
      {Language::kRussian, NC_("computer", "Name:"), "Имя компьютера:"},
      {Language::kSimplifiedChinese, computer, "            名称： "},
      // A context without an entry: the English text, not the translation
      // of the text without a context.
      {Language::kGerman, "  " NC_("printer", "Name:") " ", "  Name: "},
      {Language::kGerman, NC_("computer", "Cancel"), "Cancel"},
      {Language::kGerman, "  " NC_("computer", "Cancel") "  ", "  Cancel  "},
      {Language::kGerman, "  Cancel  ", "  Abbrechen  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LanguageCode(c.language)) + " [" + c.text + "]");
    InLanguage language(c.language);
    // Each case sets its language through InLanguage, so the look-up runs in that language and the
    // next case starts from English again.
    EXPECT_EQ(UiText(c.text), c.shown);
  }
}

// A caption with a context is named, and placed in the columns, by its
// English text without the context (the tests find the field by it); it
// shows the context's translation.
TEST_F(Toolkit, EditFieldWithAContextIsNamedByItsEnglishText) {
  const char* computer = "            " NC_("computer", "Name:") " ";
  struct Case {
    Language language;
    const char* label;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {Language::kEnglish, computer, "            Name: ", "            Name: "},
      {Language::kGerman, computer, "            Name: ", "            Name: "},
      {Language::kPolish, computer, "            Name: ", "            Nazwa: "},
      {Language::kGerman, "       Name: ", "       Name: ", "       Vorname: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LanguageCode(c.language)) + " [" + c.shown + "]");
    InLanguage language(c.language);
    InstWin page;
    page.Init(nullptr, nullptr);
    Widget field = page.AddEditBoxC(c.label, "office-pc", false, 0);
    Widget row = XtParent(field);
    // The filler comes from the English name, not from the shown text: "            Name: " is 12
    // + 5 + 1 = 18 characters, so 30 - 18 = 12 blanks, whatever length the Polish caption has.
    const std::vector<std::string> want = {Blanks(30 - static_cast<int>(c.name.size())), c.name,
                                           "buf 01"};
    EXPECT_EQ(want, ChildNames(row));
    ASSERT_EQ(gui_test::Children(row).size(), 3u);
    EXPECT_EQ(LabelText(gui_test::Children(row)[1]), c.shown);
    // The field's caption is found by its English name even while it shows a translation.
    EXPECT_EQ(FindByName(page.m_frameControls, c.name), gui_test::Children(row)[1]);
    EXPECT_EQ("office-pc", ValueOf(field));
  }
}

TEST_F(Toolkit, EditFieldsNeverTakeMoreThanTheirLimit) {
  InstWin page;
  page.Init(nullptr, nullptr);
  const std::string long40(40, 'u');
  // The fifth argument is a limit of 24: the 40-character initial text is cut to it, the field's
  // XmNmaxLength is set to it, and typing at the limit adds nothing.
  Widget login = page.AddEditBoxC("Username:", long40.c_str(), false, 0, 24);
  EXPECT_EQ(long40.substr(0, 24), ValueOf(login));
  int maxLength = 0;
  XtVaGetValues(login, XmNmaxLength, &maxLength, nullptr);
  EXPECT_EQ(24, maxLength);
  gui_test::TypeText(login, "xyz");
  EXPECT_EQ(long40.substr(0, 24), ValueOf(login));

  // AddEditBoxS keeps at most 127 characters of its initial text.
  const std::string long200(200, 's');
  // AddEditBoxS takes no limit argument and keeps only 127 characters of its initial text.
  EXPECT_EQ(long200.substr(0, 127),
            ValueOf(page.AddEditBoxS("Name:", long200.c_str(), false, 0)));
  EXPECT_EQ("", ValueOf(page.AddEditBoxS("Name:", "", false, 0)));
}

TEST_F(Toolkit, ButtonRowsForEveryCodeCombination) {
  // The four names carry the blanks that pad each button's label, and the tests find the buttons
  // by them.
  const std::string next = "  Next >  ", back = "  < Back  ";
  const std::string finish = "  Finish  ", cancel = "  Cancel  ";
  struct Case {
    int back, next;
    bool withCancel;
    std::vector<std::string> want;
  } cases[] = {
      {0, 2, true, {Blanks(40), Blanks(10), next, cancel}},
      {1, 4, true, {Blanks(40), back, next, cancel}},
      {0, 999, false, {Blanks(40), Blanks(10), Blanks(10), finish}},
      {4, 7, false, {Blanks(40), back, Blanks(10), next}},
      {0, 31, true, {Blanks(40), Blanks(10), next, cancel}},
      {17, 999, true, {Blanks(40), back, finish, cancel}},
  };
  // Each row starts with 40 blanks. A back code of 0 puts 10 blanks where Back would be. Without
  // Cancel, the next button moves to the last slot and a 10-blank filler takes its place. In these
  // cases a next code of 999 labels that button Finish.
  for (const Case& c : cases) {
    InstWin page;
    page.Init("Title", "Step");
    Widget row = page.AddButtons(c.back, c.next, c.withCancel);
    EXPECT_EQ(c.back, page.m_backCode);
    EXPECT_EQ(c.next, page.m_nextCode);
    ASSERT_NE(nullptr, buttonRow);
    EXPECT_EQ(mainColumn, XtParent(buttonRow));
    EXPECT_STREQ("frameButtons", XtName(buttonRow));
    EXPECT_EQ(XtNameToWidget(buttonRow, "rowcolumn2"), row);
    EXPECT_TRUE(XtIsManaged(row));
    unsigned char alignment = 0;
    XtVaGetValues(row, XmNentryAlignment, &alignment, nullptr);
    // The row aligns its entries to the end, so the buttons sit at the right edge.
    EXPECT_EQ(XmALIGNMENT_END, alignment);
    EXPECT_EQ(c.want, ChildNames(row))
        << "back " << c.back << " next " << c.next << " cancel " << c.withCancel;
  }
}

TEST_F(Toolkit, ExitButtonRowsOfTheAlerts) {
  for (int blanks : {14, 17, 0}) {
    InstWin page;
    page.Init(nullptr, nullptr);
    page.m_backCode = 5;
    page.m_nextCode = 6;
    // The filler before OK has exactly the given number of blanks; 0 gives an empty name. The
    // page's back and next codes stay as they were set above.
    Widget row = page.AddExitButton(blanks);
    std::vector<std::string> want = {Blanks(blanks), "   OK   "};
    EXPECT_EQ(want, ChildNames(row));
    EXPECT_EQ(5, page.m_backCode);
    EXPECT_EQ(6, page.m_nextCode);
  }
}

TEST_F(Toolkit, ShowReturnsTheCodeOfThePressedButton) {
  struct Case {
    std::string button;
    int back, next;
    bool withCancel;
    int want;
  } cases[] = {
      {kNext, 1, 4, true, 4},
      {kBack, 1, 4, true, 1},
      {kCancel, 1, 4, true, 0},
      {kFinish, 0, 999, false, 999},
      {kNext, 0, 31, true, 31},
  };
  // ShowPage runs the page loop and calls the lambda once the page is up; it returns the code of
  // the button pressed and sets timedOut when the driver had to end a page that never finished.
  // Cancel gives 0 here.
  for (const Case& c : cases) {
    InstWin page;
    page.Init("Page", "Step 1 of 5");
    page.AddLabel("text", 0);
    page.AddButtons(c.back, c.next, c.withCancel);
    bool timedOut = false;
    int code = ShowPage(page, [&] {
      EXPECT_EQ(&page, currentWin);
      EXPECT_TRUE(XtIsManaged(page.m_frameControls));
      Press(FindByName(buttonRow, c.button));
    }, &timedOut);
    EXPECT_FALSE(timedOut) << c.button;
    EXPECT_EQ(c.want, code) << c.button;
    // The page's widgets are gone after Show.
    EXPECT_EQ(nullptr, page.m_frameControls);
    EXPECT_EQ(nullptr, buttonRow);
    EXPECT_EQ(nullptr, currentWin);
  }
}

TEST_F(Toolkit, RefusedNextKeepsThePageAndEachRefusalOpensADialog) {
  gui_test::CheckedPage page("Not yet.");  // says why it refuses
  page.Init("Register", "Step 3 of 5");
  page.AddButtons(2, 5, true);
  page.refuse = true;
  // Dialogs already under topLevel are counted first, so only those opened by this page's refusals
  // are compared.
  size_t dialogsBefore = gui_test::PopupChildren(topLevel).size();
  bool timedOut = false;
  int code = ShowPage(page, [&] {
    Widget next = FindByName(buttonRow, kNext);
    Press(next);
    Press(next);
    // A refused Next leaves the page running, so m_done stays false.
    EXPECT_FALSE(page.m_done);
    std::vector<Widget> shells = gui_test::PopupChildren(topLevel);
    ASSERT_EQ(dialogsBefore + 2, shells.size());
    for (size_t i = dialogsBefore; i < shells.size(); ++i) {
      Widget box = FindByName(shells[i], "Warning");
      ASSERT_NE(nullptr, box);
      EXPECT_TRUE(XtIsManaged(box));
      // Each warning shows only its OK button; Help and Cancel are unmanaged.
      EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON)));
      EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON)));
      EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON)));
      XmString message = nullptr;
      XtVaGetValues(box, XmNmessageString, &message, nullptr);
      char* text = static_cast<char*>(XmStringUnparse(
          message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
          XmOUTPUT_ALL));
      EXPECT_STREQ("Not yet.", text);
      XtFree(text);
      XmStringFree(message);
      char* title = nullptr;
      XtVaGetValues(shells[i], XmNtitle, &title, nullptr);
      EXPECT_STREQ("DIRoverizo Setup", title);
    }
    page.refuse = false;
    Press(next);
  }, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(5, code);
  // Three checks: the two refused presses and the accepted one, after which the page returns the
  // next code 5.
  EXPECT_EQ(3, page.checks);
}

TEST_F(Toolkit, MessageBoxReturnsFalseAndKeepsNewLines) {
  EXPECT_FALSE(BaseWin::MessageBox("first line\nsecond line"));
  std::vector<Widget> shells = gui_test::PopupChildren(topLevel);
  ASSERT_FALSE(shells.empty());
  Widget box = FindByName(shells.back(), "Warning");
  XmString message = nullptr;
  XtVaGetValues(box, XmNmessageString, &message, nullptr);
  // The newline splits the message into two lines of the compound string. Unparsing with
  // XmCHARSET_TEXT output drops the separator, so the lines come back joined.
  EXPECT_EQ(2, XmStringLineCount(message));
  char* text = static_cast<char*>(XmStringUnparse(
      message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_STREQ("first linesecond line", text);
  XtFree(text);
  XmStringFree(message);
}

TEST_F(Toolkit, WindowManagerCloseCancelsAWizardPage) {
  InstWin page;
  page.Init("Welcome", "Step 1 of 5");
  page.AddButtons(0, 2, true);
  bool timedOut = false;
  // The close request from the window manager ends a wizard page as Cancel does, with no timeout.
  int code = ShowPage(page, [&] { gui_test::SendWmDelete(topLevel); }, &timedOut);
  EXPECT_FALSE(timedOut) << "closing the window left the page waiting";
  EXPECT_EQ(kCodeCancel, code);
}

TEST_F(Toolkit, WindowManagerCloseActsAsOkOnAnAlert) {
  InstWin page;
  page.Init(nullptr, nullptr);
  page.AddLabel("You can only install this product", 0);
  page.AddExitButton(14);
  bool timedOut = false;
  int code = ShowPage(page, [&] { gui_test::SendWmDelete(topLevel); }, &timedOut);
  EXPECT_FALSE(timedOut);
  // On a page with only the exit button, closing the window also returns kCodeCancel, and the
  // toplevel stays viewable for the next page.
  EXPECT_EQ(kCodeCancel, code);
  // The window stays mapped: the next page is shown in it.
  XWindowAttributes attrs;
  XGetWindowAttributes(XtDisplay(topLevel), XtWindow(topLevel), &attrs);
  EXPECT_EQ(IsViewable, attrs.map_state);
}

TEST_F(Toolkit, KeptPageSurvivesVisitsAndGetsANewButtonRowEachTime) {
  auto* kept = new InstWin;
  kept->Init("Register", "Step 3 of 5");
  // With m_keep set, Show hides the page's column instead of destroying it, so the field below
  // keeps its widget and its text between visits.
  kept->m_keep = true;
  Widget field = kept->AddEditBoxC("       Name: ", "", false, 0);
  for (int visit = 0; visit < 2; ++visit) {
    // Another page comes and goes between the visits.
    {
      InstWin other;
      other.Init("Register", "Step 3 of 5");
      other.AddButtons(17, 5, true);
      // The other page has its own button row; pressing Back returns its back code 17 while the
      // kept column stays unmanaged.
      EXPECT_EQ(17, ShowPage(other, [&] {
        EXPECT_FALSE(XtIsManaged(kept->m_frameControls));
        Press(FindByName(buttonRow, kBack));
      }));
    }
    // Each visit needs a fresh row. The kept page leaves its row after Show, which DeleteButtons
    // clears at the end of the loop, so AddButtons builds the row again here.
    kept->AddButtons(4, 18, true);
    int code = ShowPage(*kept, [&] {
      EXPECT_TRUE(XtIsManaged(kept->m_frameControls));
      if (visit == 0) XmTextSetString(field, const_cast<char*>("Ada"));
      Press(FindByName(buttonRow, kNext));
    });
    EXPECT_EQ(18, code);
    ASSERT_NE(nullptr, kept->m_frameControls);
    EXPECT_FALSE(XtIsManaged(kept->m_frameControls));
    // The text typed on the first visit is still there after the second visit, which did not type
    // at all.
    EXPECT_EQ("Ada", ValueOf(field));
    ASSERT_NE(nullptr, buttonRow);
    kept->DeleteButtons();
    EXPECT_EQ(nullptr, buttonRow);
  }
  delete kept;  // only hides it again
}

TEST_F(Toolkit, ShownPageIsLaidOutInTheFrameBesideAKeptPage) {
  // The kept page is made first (as the wizard does), then a page is shown:
  // the page area shows the shown page's column at its full size.
  InstWin kept;
  kept.m_keep = true;
  kept.Init("Register", "Step 3 of 5");
  kept.AddLabel("kept page", 0);
  InstWin page;
  page.Init("Welcome", "Step 1 of 5");
  Widget label = page.AddLabel("To continue, click Next.", 0);
  page.AddButtons(0, 2, true);
  ShowPage(page, [&] {
    gui_test::Drain();
    Position x = -1, y = -1;
    Dimension w = 0, h = 0;
    XtVaGetValues(page.m_frameControls, XmNx, &x, XmNy, &y, XmNwidth, &w,
                  XmNheight, &h, nullptr);
    // The bounds only check that the shown column got a real size and is not squeezed beside the
    // hidden kept one.
    EXPECT_GT(w, 400);
    EXPECT_GT(h, 40);
    XWindowAttributes attrs;
    XGetWindowAttributes(XtDisplay(label), XtWindow(label), &attrs);
    EXPECT_EQ(IsViewable, attrs.map_state);
    Press(FindByName(buttonRow, kCancel));
  });
}

TEST_F(Toolkit, TallPageAfterAnotherKeepsThePageAreaHeight) {
  // A first page, then a page whose column is taller than the page area
  // (as the Register and Settings pages are): the frame keeps its 320
  // pixels and the tall page's first field is on the screen.
  InstWin first;
  first.Init("Welcome", "Step 1 of 5");
  first.AddLabel("To continue, click Next.", 0);
  first.AddButtons(0, 2, true);
  ShowPage(first, [&] { Press(FindByName(buttonRow, kNext)); });

  InstWin tall;
  tall.Init("Register", "Step 3 of 5");
  Widget field = tall.AddEditBoxC("Username:", nullptr, false, -1);
  tall.AddNullLine(40);
  tall.AddButtons(1, 3, true);
  ShowPage(tall, [&] {
    gui_test::Drain();
    Dimension frameHeight = 0;
    XtVaGetValues(pageArea, XmNheight, &frameHeight, nullptr);
    // The frame keeps its fixed 320 pixels even though the 40 blank lines make the column taller.
    EXPECT_EQ(320, frameHeight);
    XWindowAttributes attrs;
    XGetWindowAttributes(XtDisplay(field), XtWindow(field), &attrs);
    EXPECT_EQ(IsViewable, attrs.map_state);
    Position y = 0;
    XtVaGetValues(field, XmNy, &y, nullptr);
    // A y above 0 places the first field below the top of the column, in its laid-out place.
    EXPECT_GT(y, 0);
    Press(FindByName(buttonRow, kCancel));
  });
}

TEST_F(Toolkit, HeadingIsNotCutOffBesideACheckBox) {
  InstWin page;
  page.Init("Settings", "Step 4 of 5");
  page.AddCheck("Use my user account password by default", true);
  page.AddButtons(4, 7, true);
  ShowPage(page, [&] {
    gui_test::Drain();
    Widget heading = gui_test::Children(page.m_frameControls)[0];
    XtWidgetGeometry wanted;
    // The heading's preferred width must fit inside the width it was given, or its right-hand step
    // would be cut off.
    XtQueryGeometry(heading, nullptr, &wanted);
    Dimension width = 0;
    XtVaGetValues(heading, XmNwidth, &width, nullptr);
    EXPECT_LE(wanted.width, width) << "the 80-column heading does not fit";
    Press(FindByName(buttonRow, kCancel));
  });
}

TEST_F(Toolkit, RadioBoxCheckBoxAndTheirStates) {
  InstWin page;
  page.Init(nullptr, nullptr);
  page.AddRadioBEGIN();
  ASSERT_NE(nullptr, page.m_radioBox);
  EXPECT_STREQ("radio_box", XtName(page.m_radioBox));
  // The radio box stays unmanaged until AddRadioEND manages it with all of its buttons.
  EXPECT_FALSE(XtIsManaged(page.m_radioBox));
  Widget yes = page.AddRadio("I accept", false);
  Widget no = page.AddRadio("I do not accept", true);
  page.AddRadioEND();
  EXPECT_TRUE(XtIsManaged(page.m_radioBox));
  EXPECT_EQ((std::vector<std::string>{"I accept", "I do not accept"}),
            ChildNames(page.m_radioBox));
  // `on` starts true, so reading false for the first radio shows that GetBoolWidget wrote it.
  bool on = true;
  BaseWin::GetBoolWidget(yes, on);
  EXPECT_FALSE(on);
  BaseWin::GetBoolWidget(no, on);
  EXPECT_TRUE(on);

  for (bool set : {true, false}) {
    Widget check = page.AddCheck("Use my user account password by default", set);
    EXPECT_STREQ("Use my user account password by default", XtName(check));
    EXPECT_TRUE(XtIsManaged(check));
    BaseWin::GetBoolWidget(check, on);
    EXPECT_EQ(set, on);
  }
}

TEST_F(Toolkit, FindByNamePassesGadgetsOnItsWay) {
  // Check boxes and radio buttons are gadgets, which have no popup list:
  // the search goes past them to the widgets after them.
  InstWin page;
  page.Init("Settings", "Step 4 of 5");
  page.AddCheck("Use my user account password by default", true);
  page.AddLabel("after the check box", 0);
  page.AddRadioBEGIN();
  page.AddRadio("I accept", false);
  page.AddRadio("I do not accept", true);
  page.AddRadioEND();
  page.AddLabel("after the radio box", 0);
  for (const char* name : {"after the check box", "after the radio box"}) {
    // Both labels come after gadgets in the column; finding them shows the search goes past the
    // gadgets instead of stopping there.
    Widget found = FindByName(page.m_frameControls, name);
    ASSERT_NE(nullptr, found) << name;
    EXPECT_STREQ(name, XtName(found));
  }
  EXPECT_EQ(nullptr, FindByName(page.m_frameControls, "nowhere"));
  EXPECT_TRUE(gui_test::PopupChildren(page.m_radioBox).empty());
  for (Widget radio : gui_test::Children(page.m_radioBox))
    EXPECT_TRUE(gui_test::PopupChildren(radio).empty()) << XtName(radio);

  // The message dialogs' buttons are gadgets too: a search of the whole
  // window passes the page and every dialog before it reaches the last one.
  BaseWin::MessageBox("a dialog before");
  Widget last = XmCreateMessageDialog(topLevel, const_cast<char*>("the last dialog"), nullptr, 0);
  // The last dialog is found by name across the page and the earlier message dialog; the test then
  // destroys its dialog shell.
  EXPECT_EQ(last, FindByName(topLevel, "the last dialog"));
  EXPECT_EQ(nullptr, FindByName(topLevel, "nowhere"));
  XtDestroyWidget(XtParent(last));
}

namespace {
// The callback gets no closure, so the press count lives in this file-level counter, which only
// the test below reads.
int g_centralPresses = 0;
void CountPress(Widget, XtPointer, XtPointer) { ++g_centralPresses; }
}  // namespace

TEST_F(Toolkit, CentralButtonIsCentredInEightyColumns) {
  InstWin page;
  page.Init(nullptr, nullptr);
  Widget row = page.AddCentralButton("New Account", CountPress);
  EXPECT_STREQ("rowcolumn2", XtName(row));
  // "New Account" has 11 characters: (80 - 11) / 2 rounds down to 34 blanks before it.
  EXPECT_EQ((std::vector<std::string>{Blanks(34), "New Account"}), ChildNames(row));
  Press(FindByName(row, "New Account"));
  EXPECT_EQ(1, g_centralPresses);
}

// In the antialiased (proportional) font the layout still counts columns:
// edit fields of rows with captions of any length start at the same place,
// captions pushed right by spaces end at their last column, blank lines
// filled later and plain texts start at the left, and no text is cut.
TEST_F(Toolkit, ProportionalTextKeepsTheColumnsOfTheLayout) {
  const ScaledLook& look = BaseWin::Look();
  // The checks rely on proportional Xft text, so the test stops when no such font was loaded.
  ASSERT_TRUE(look.antialiased) << "no Xft font (scripts/install-deps.sh installs DejaVu)";
  InstWin page;
  page.Init("Settings", "Step 4 of 5");
  Widget plain = page.AddLabel("Click OK to exit.", 0);
  Widget pushed = page.AddLabel("                      Country: ", 0);
  Widget later = page.AddLabel(" ", 0);
  Widget shortField = page.AddEditBoxC("Name: ", "x", false, -1);
  Widget longField = page.AddEditBoxC("Confirm password: ", "", false, -1);
  Widget wideField = page.AddEditBoxC("       WWWWWWWWWWWWWWWWW: ", "", false, -1);
  page.AddButtons(0, 2, true);
  ShowPage(page, [&] {
    // The blank line gets its text only after the page is shown, to check that a line filled later
    // keeps beginning alignment and is wide enough for the new text.
    BaseWin::SetLabelText(later, "The install log is /root/KVO/KVO/diroverizo_installer.log");
    gui_test::Drain();
    struct Case {
      const char* name;
      Widget label;
      unsigned char alignment;
    };
    const Case cases[] = {{"plain text", plain, XmALIGNMENT_BEGINNING},
                          {"text pushed right", pushed, XmALIGNMENT_END},
                          {"blank line filled later", later, XmALIGNMENT_BEGINNING}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      unsigned char alignment = 0;
      Dimension width = 0;
      XmString s = nullptr;
      XmRenderTable table = nullptr;
      XtVaGetValues(c.label, XmNalignment, &alignment, XmNwidth, &width, XmNlabelString, &s,
                    XmNrenderTable, &table, nullptr);
      EXPECT_EQ(c.alignment, alignment);
      ASSERT_NE(nullptr, table);
      // A label width at least as wide as its rendered string means none of the text is cut off.
      EXPECT_GE(width, XmStringWidth(table, s)) << "the text is cut";
      XmStringFree(s);
    }
    Position shortX = 0, longX = 0, wideX = 0;
    XtVaGetValues(shortField, XmNx, &shortX, nullptr);
    XtVaGetValues(longField, XmNx, &longX, nullptr);
    XtVaGetValues(wideField, XmNx, &wideX, nullptr);
    // The captions differ in length, yet the fields share one x, because the layout counts columns
    // and not pixels of text.
    EXPECT_EQ(shortX, longX) << "the fields of two edit rows do not line up";
    // A caption wider than its columns pushes its field on rather than
    // being cut.
    EXPECT_GT(wideX, longX);
    Press(FindByName(buttonRow, kCancel));
  });
}

// The font family of a widget's own render table (its first rendition's
// Xft font), "" for a core font or no table.
std::string XftFamilyOf(Widget w) {
  // Reads the widget's render table, takes the first tag's rendition, asks for its font type and
  // Xft font, and reads the fontconfig family from that font's pattern. The rendition and every
  // tag are freed before returning.
  XmRenderTable table = nullptr;
  XtVaGetValues(w, XmNrenderTable, &table, nullptr);
  if (table == nullptr) return "";
  XmStringTag* tags = nullptr;
  const int count = XmRenderTableGetTags(table, &tags);
  std::string family;
  if (count > 0) {
    XmRendition rendition = XmRenderTableGetRendition(table, tags[0]);
    XmFontType type = XmFONT_IS_FONT;
    XtPointer font = nullptr;
    Arg args[2];
    XtSetArg(args[0], XmNfontType, &type);
    XtSetArg(args[1], XmNxftFont, &font);
    XmRenditionRetrieve(rendition, args, 2);
    if (type == XmFONT_IS_XFT && font != nullptr) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(static_cast<XftFont*>(font)->pattern, FC_FAMILY, 0, &name) ==
          FcResultMatch)
        family = reinterpret_cast<const char*>(name);
    }
    XmRenditionFree(rendition);
  }
  for (int i = 0; i < count; ++i) XtFree(tags[i]);
  XtFree(reinterpret_cast<char*>(tags));
  return family;
}

// Every kind of text the windows show is drawn in the antialiased fonts:
// labels, buttons, toggles and a message dialog's text and button in the
// sans-serif family; text fields and the drop-down list (Motif's text kind)
// in the fixed-pitch one.
TEST_F(Toolkit, EveryKindOfTextIsInTheWindowsFonts) {
  const ScaledLook& look = BaseWin::Look();
  // As above, the test stops when the antialiased look could not be loaded.
  ASSERT_TRUE(look.antialiased) << "no Xft font (scripts/install-deps.sh installs DejaVu)";
  InstWin page;
  page.Init("Register", "Step 3 of 5");
  Widget label = page.AddLabel("You must own a user account.", 0);
  Widget field = page.AddEditBoxC("Name: ", "Ada", false, -1);
  Widget combo = page.AddComboBox("Country: ", kCountries, kCountryCount, 10);
  Widget check = page.AddCheck("Use my user account password by default", true);
  Widget box = page.AddTextBox(3, 40, "license");
  page.AddButtons(2, 5, true);
  BaseWin::MessageBox("Please enter your e-mail address.");
  std::vector<Widget> dialogs = gui_test::PopupChildren(topLevel);
  ASSERT_FALSE(dialogs.empty());
  // The dialog shell's first child is the message box that holds the text and the OK button.
  Widget dialog = gui_test::Children(dialogs.back())[0];
  struct Case {
    const char* what;
    Widget w;
    const std::string& family;
  };
  const Case cases[] = {
      {"label", label, look.family},
      {"push button", FindByName(buttonRow, kNext), look.family},
      {"check box", check, look.family},
      {"edit field", field, look.textFamily},
      {"license box", box, look.textFamily},
      {"drop-down list's list", XtNameToWidget(combo, "*List"), look.textFamily},
      {"message dialog's text", XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL), look.family},
      {"message dialog's OK", XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON), look.family},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(nullptr, c.w);
    EXPECT_EQ(c.family, XftFamilyOf(c.w));
  }
  // Unmanages the message dialog so it does not stay up after the test.
  XtUnmanageChild(dialog);
}

TEST_F(Toolkit, TextBoxIsReadOnlyWithItsText) {
  InstWin page;
  page.Init(nullptr, nullptr);
  const char* text = "FIRST. line\n \nSECOND. line";
  // AddTextBox takes rows, columns and the text; the parent is managed along with the box.
  Widget box = page.AddTextBox(13, 76, text);
  EXPECT_STREQ("TextBox", XtName(box));
  EXPECT_TRUE(XtIsManaged(box));
  EXPECT_TRUE(XtIsManaged(XtParent(box)));
  short rows = 0, columns = 0;
  Boolean editable = True;
  int mode = 0;
  XtVaGetValues(box, XmNrows, &rows, XmNcolumns, &columns, XmNeditable,
                &editable, XmNeditMode, &mode, nullptr);
  EXPECT_EQ(13, rows);
  EXPECT_EQ(76, columns);
  EXPECT_FALSE(editable);
  EXPECT_EQ(XmMULTI_LINE_EDIT, mode);
  // The box shows the text unchanged, newlines and the line holding a single blank included.
  EXPECT_EQ(text, ValueOf(box));
}

// ---------------------------------------------------------------- passwords

class PasswordField : public Toolkit,
                      public ::testing::WithParamInterface<int> {
 protected:
  // Buffers are cleared before the field is built, so each parameter kind starts with a null
  // buffer and no earlier test's password leaks into it.
  void SetUp() override {
    Toolkit::SetUp();
    ClearPasswordBuffers();
    page_.Init(nullptr, nullptr);
    field_ = page_.AddEditBoxC("Password:", "", true, GetParam());
  }
  void Type(const std::string& s) { gui_test::TypeText(field_, s); }
  // The buffer holds the clear text while the field shows exactly as many asterisks: "abc" is held
  // as "abc" and shown as "***".
  void Expect(const std::string& buffer, const char* what) {
    EXPECT_EQ(buffer, Buffer(GetParam())) << what;
    EXPECT_EQ(std::string(buffer.size(), '*'), ValueOf(field_)) << what;
  }
  InstWin page_;
  Widget field_ = nullptr;
};

TEST_P(PasswordField, TypingShowsAsterisksAndFillsTheBufferOfItsKind) {
  EXPECT_EQ("<null>", Buffer(GetParam()));
  Type("abc");
  Expect("abc", "three typed");
  gui_test::Action(field_, "delete-previous-character");
  Expect("ab", "after Backspace");
  // The other kinds are untouched.
  for (int kind = 0; kind < kMaskKinds; ++kind) {
    if (kind == GetParam()) continue;
    EXPECT_EQ("<null>", Buffer(kind)) << kind;
  }
}

TEST_P(PasswordField, EditsInsideTheFieldKeepBufferAndFieldInStep) {
  // Shown, so that the field can own a selection.
  bool timedOut = false;
  // The page is shown so that the field is realized and can own a selection; the lambda ends it
  // through PressCancel.
  ShowPage(page_, [&] {
    gui_test::Drain();
    Type("abcd");
    XmTextSetInsertionPosition(field_, 2);
    Type("X");
    Expect("abXcd", "typed in the middle");
    XmTextSetInsertionPosition(field_, 0);
    gui_test::Action(field_, "delete-next-character");
    Expect("bXcd", "deleted forwards");
    // The selection needs a server timestamp, so the last one the display processed is used.
    XmTextSetSelection(field_, 1, 3, XtLastTimestampProcessed(XtDisplay(field_)));
    XmTextPosition left = 0, right = 0;
    EXPECT_TRUE(XmTextGetSelectionPosition(field_, &left, &right));
    EXPECT_EQ(1, left);
    EXPECT_EQ(3, right);
    Type("Z");
    // Typing over the selection "Xc" of "bXcd" replaces both characters with one, giving "bZd" in
    // both the buffer and the field.
    Expect("bZd", "selection replaced");
    XmTextSetInsertionPosition(field_, 1);
    gui_test::Action(field_, "delete-previous-character");
    Expect("Zd", "Backspace inside");
    // Replacing the whole text by a single character is taken as typing, and the buffer becomes
    // "Q".
    XmTextReplace(field_, 0, 2, const_cast<char*>("Q"));
    Expect("Q", "whole text replaced by one character");
    BaseWin::PressCancel(nullptr, nullptr, nullptr);
  }, &timedOut);
  EXPECT_FALSE(timedOut);
}

TEST_P(PasswordField, PastedBlocksAreRefused) {
  Type("pw");
  // A block of several characters inserted at once is refused, and so is a text set whole below;
  // the buffer and the asterisks stay at "pw".
  XmTextInsert(field_, 2, const_cast<char*>("pasted"));
  Expect("pw", "after a paste");
  XmTextSetString(field_, const_cast<char*>("secret"));
  Expect("pw", "after setting a text");
}

TEST_P(PasswordField, ReturnLeavesTheBufferAlone) {
  Type("key");
  XmAnyCallbackStruct cbs;
  cbs.reason = XmCR_ACTIVATE;
  cbs.event = nullptr;
  // Return is simulated through the activate callback with no event; the buffer keeps what was
  // typed.
  XtCallCallbacks(field_, XmNactivateCallback, &cbs);
  Expect("key", "after Return");
}

// The parameters run each of the five kinds 0 through 4 once.
INSTANTIATE_TEST_SUITE_P(EveryKind, PasswordField,
                         ::testing::Values(0, 1, 2, 3, 4));

TEST_F(Toolkit, RebuiltPasswordFieldIsBroughtInStepWithItsBuffer) {
  ClearPasswordBuffers();
  InstWin page;
  page.Init(nullptr, nullptr);
  Widget first = page.AddEditBoxC("Password:", "", true, kMaskAccount);
  gui_test::TypeText(first, "secret");
  ASSERT_EQ("secret", Buffer(kMaskAccount));

  // Rebuilt with the asterisks read before: the buffer stays.
  Widget again = page.AddEditBoxC("Password:", "******", true, kMaskAccount);
  EXPECT_EQ("******", ValueOf(again));
  EXPECT_EQ("secret", Buffer(kMaskAccount));
  XmTextSetInsertionPosition(again, XmTextGetLastPosition(again));
  gui_test::TypeText(again, "!");
  EXPECT_EQ("secret!", Buffer(kMaskAccount));

  // Asterisks that do not match the buffer stand for nothing known.
  Widget odd = page.AddEditBoxC("Password:", "**", true, kMaskAccount);
  EXPECT_EQ("", ValueOf(odd));
  EXPECT_EQ("<null>", Buffer(kMaskAccount));

  // Rebuilt empty: the old password no longer counts.
  gui_test::TypeText(page.AddEditBoxC("Password:", "", true, kMaskComputer), "old");
  Widget empty = page.AddEditBoxC("Password:", "", true, kMaskComputer);
  EXPECT_EQ("<null>", Buffer(kMaskComputer));
  gui_test::TypeText(empty, "new");
  EXPECT_EQ("new", Buffer(kMaskComputer));
  EXPECT_EQ("***", ValueOf(empty));

  // A real initial text is masked and becomes the buffer.
  Widget given = page.AddEditBoxC("Password:", "given", true, kMaskNewUser);
  EXPECT_EQ("*****", ValueOf(given));
  EXPECT_EQ("given", Buffer(kMaskNewUser));

  // A kind outside 0..4 is a plain field.
  Widget plain = page.AddEditBoxC("Password:", "shown", true, 7);
  XmTextSetInsertionPosition(plain, 5);
  gui_test::TypeText(plain, "!");
  EXPECT_EQ("shown!", ValueOf(plain));
}

TEST_F(Toolkit, PasswordFieldWithLimitStopsAtIt) {
  InstWin page;
  page.Init(nullptr, nullptr);
  Widget field = page.AddEditBoxC("Password:", "", true, kMaskNewUserConfirm, 4);
  // With a limit of 4, the last two of six typed characters are dropped from both the buffer and
  // the field.
  gui_test::TypeText(field, "abcdef");
  EXPECT_EQ("abcd", Buffer(kMaskNewUserConfirm));
  EXPECT_EQ("****", ValueOf(field));
}

// ---------------------------------------------------------------- drop-down

TEST_F(Toolkit, DropDownBeforeAnyChoiceGivesEmptyTextAndZero) {
  InstWin page;
  page.Init(nullptr, nullptr);
  page.AddComboBox("Country: ", kCountries, kCountryCount, 20);
  // The buffer starts as "junk" to show that GetComboBoxItemText overwrites it with "" when
  // nothing has been chosen.
  char text[kComboTextSize] = "junk";
  BaseWin::GetComboBoxItemText(text);
  EXPECT_STREQ("", text);
  EXPECT_EQ(0, BaseWin::GetComboBoxItemCode());
}

TEST_F(Toolkit, DropDownListsTheTableAndItsChoiceSetsTextAndCode) {
  InstWin page;
  page.Init(nullptr, nullptr);
  const std::string label = Blanks(22) + "Country: ";
  Widget list = page.AddComboBox(label.c_str(), kCountries, kCountryCount, 20);
  EXPECT_STREQ("comboBox", XtName(list));
  // The row holds the caption, named by its full text with its 22 blanks, and the combo box named
  // "comboBox".
  EXPECT_EQ((std::vector<std::string>{label, "comboBox"}), ChildNames(XtParent(list)));
  int visible = 0, count = 0;
  XmStringTable items = nullptr;
  XtVaGetValues(list, XmNvisibleItemCount, &visible, XmNitemCount, &count,
                XmNitems, &items, nullptr);
  EXPECT_EQ(20, visible);
  ASSERT_EQ(kCountryCount, count);
  // The first, second and last items show the table's texts in table order.
  for (int i : {0, 1, kCountryCount - 1}) {
    char* t = static_cast<char*>(XmStringUnparse(
        items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(kCountries[i].text, t) << i;
    XtFree(t);
  }

  // Fakes a selection by calling the combo's selection callbacks with the text as a new compound
  // string, which is freed afterwards.
  auto choose = [&](const char* text) {
    XmComboBoxCallbackStruct cbs;
    memset(&cbs, 0, sizeof cbs);
    cbs.reason = XmCR_SELECT;
    cbs.item_or_text = XmStringCreateLocalized(const_cast<char*>(text));
    XtCallCallbacks(list, XmNselectionCallback, &cbs);
    XmStringFree(cbs.item_or_text);
  };
  for (int i : {7, 0, kCountryCount - 1}) {
    choose(kCountries[i].text);
    char text[kComboTextSize];
    BaseWin::GetComboBoxItemText(text);
    EXPECT_STREQ(kCountries[i].text, text);
    EXPECT_EQ(kCountries[i].code, BaseWin::GetComboBoxItemCode());
  }
  // A text that is not in the table: the text changes, the code stays.
  const int code = BaseWin::GetComboBoxItemCode();
  choose("Atlantis");
  char text[kComboTextSize];
  BaseWin::GetComboBoxItemText(text);
  EXPECT_STREQ("Atlantis", text);
  EXPECT_EQ(code, BaseWin::GetComboBoxItemCode());
  // A text longer than the selection buffer is cut to fit.
  const std::string huge(400, 'c');
  choose(huge.c_str());
  BaseWin::GetComboBoxItemText(text);
  // Only kComboTextSize - 1 characters fit, leaving room for the terminator.
  EXPECT_EQ(huge.substr(0, kComboTextSize - 1), std::string(text));
}

// Each list finds the code of a choice among its own items: the same text
// stands for different codes in two lists, and a text of another list's
// table only sets the text.
TEST_F(Toolkit, DropDownTakesTheCodeFromItsOwnItems) {
  static const ComboItem kFirst[] = {{5, "Alpha"}, {6, "Beta"}};
  static const ComboItem kSecond[] = {{7, "Alpha"}};
  auto choose = [](Widget list, const char* text) {
    XmComboBoxCallbackStruct cbs;
    memset(&cbs, 0, sizeof cbs);
    cbs.reason = XmCR_SELECT;
    cbs.item_or_text = XmStringCreateLocalized(const_cast<char*>(text));
    XtCallCallbacks(list, XmNselectionCallback, &cbs);
    XmStringFree(cbs.item_or_text);
  };
  {
    InstWin page;
    page.Init(nullptr, nullptr);
    Widget first = page.AddComboBox("First: ", kFirst, 2, 2);
    Widget second = page.AddComboBox("Second: ", kSecond, 1, 1);
    const struct {
      Widget list;
      const char* text;
      int code;
    } cases[] = {
        {second, "Alpha", 7}, {first, "Alpha", 5}, {first, "Beta", 6},
        {second, "Beta", 6},  // not among the second list's items
        {second, "Alpha", 7}, {first, kCountries[0].text, 7},
    };
    for (const auto& c : cases) {
      choose(c.list, c.text);
      char text[kComboTextSize];
      BaseWin::GetComboBoxItemText(text);
      EXPECT_STREQ(c.text, text);
      EXPECT_EQ(c.code, BaseWin::GetComboBoxItemCode()) << c.text;
    }
  }
  // The page and its lists are gone; a new list works as the first did.
  InstWin page;
  page.Init(nullptr, nullptr);
  Widget again = page.AddComboBox("Again: ", kFirst, 2, 2);
  choose(again, "Beta");
  EXPECT_EQ(6, BaseWin::GetComboBoxItemCode());
}
