// A page waiting for its account request, with the window alive.
#include "gui/account_request.h"

#include <X11/cursorfont.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gui/pipe_watch.h"
#include "gui/wizard_state.h"
#include "road/account_steps.h"
#include "road/background_request.h"
#include "protocol/request.h"
#include "protocol/request_code.h"
#include "util/catalog.h"
#include "util/log.h"

const char kMsgContacting[] = N_("Contacting the DIRoverizo server...");

namespace {

// The pages' requests' wait for data: process-wide because the pages that
// start a request are reached through the toolkit's callbacks, which take
// no user data for it.
unsigned gWaitPeriodMs = 0;
const char kCancelName[] = "  " N_("Cancel") "  ";

bool IsPlainLabel(Widget w) {
  return XtClass(w) == xmLabelWidgetClass || XtClass(w) == xmLabelGadgetClass;
}

bool IsPushButton(Widget w) { return XmIsPushButton(w) || XmIsPushButtonGadget(w); }

std::vector<Widget> ChildrenOf(Widget w) {
  std::vector<Widget> out;
  if (!w || !XtIsComposite(w)) return out;
  WidgetList list = nullptr;
  Cardinal count = 0;
  XtVaGetValues(w, XmNchildren, &list, XmNnumChildren, &count, nullptr);
  out.assign(list, list + count);
  return out;
}

// The page's look while its request runs; the destructor puts back what the
// constructor changed.
class BusyPage {
 public:
  explicit BusyPage(BaseWin* page) {
    m_focus = XmGetFocusWidget(topLevel);
    // Everything the user could act on, except Cancel.
    for (Widget c : ChildrenOf(page->m_frameControls))
      if (!IsPlainLabel(c)) Grey(c);
    Widget cancel = nullptr;
    GreyButtons(buttonRow, &cancel);
    if (cancel) XmProcessTraversal(cancel, XmTRAVERSE_CURRENT);

    // The status goes into the blank filler at the start of the button row,
    // padded to the filler's width, so nothing on the page moves.
    m_status = FirstPlainLabel(buttonRow);
    if (m_status) {
      std::string text = kMsgContacting;
      const size_t width = std::strlen(XtName(m_status));
      if (text.size() < width) text.append(width - text.size(), ' ');
      BaseWin::SetLabelText(m_status, text.c_str());
    }

    Display* dpy = XtDisplay(topLevel);
    if (XtIsRealized(topLevel)) {
      m_cursor = XCreateFontCursor(dpy, XC_watch);
      XDefineCursor(dpy, XtWindow(topLevel), m_cursor);
    }
    XFlush(dpy);
  }

  ~BusyPage() {
    Display* dpy = XtDisplay(topLevel);
    if (m_cursor) {
      XUndefineCursor(dpy, XtWindow(topLevel));
      XFreeCursor(dpy, m_cursor);
    }
    if (m_status) BaseWin::SetLabelText(m_status, XtName(m_status));
    for (Widget w : m_greyed) XtSetSensitive(w, True);
    if (m_focus && XtIsSensitive(m_focus)) XmProcessTraversal(m_focus, XmTRAVERSE_CURRENT);
    XFlush(dpy);
  }

  BusyPage(const BusyPage&) = delete;
  BusyPage& operator=(const BusyPage&) = delete;

 private:
  void Grey(Widget w) {
    if (!XtIsSensitive(w)) return;
    XtSetSensitive(w, False);
    m_greyed.push_back(w);
  }

  // The first plain label below w, depth first (the button row's filler).
  static Widget FirstPlainLabel(Widget w) {
    for (Widget c : ChildrenOf(w)) {
      if (IsPlainLabel(c)) return c;
      if (Widget found = FirstPlainLabel(c)) return found;
    }
    return nullptr;
  }

  // The push buttons of the button row, all but Cancel, which *cancel gets.
  void GreyButtons(Widget w, Widget* cancel) {
    for (Widget c : ChildrenOf(w)) {
      if (IsPushButton(c)) {
        if (std::string(XtName(c)) == kCancelName)
          *cancel = c;
        else
          Grey(c);
      } else {
        GreyButtons(c, cancel);
      }
    }
  }

  std::vector<Widget> m_greyed;
  Widget m_focus = nullptr;
  Widget m_status = nullptr;
  Cursor m_cursor = 0;
};

const char* VerdictName(RequestVerdict v) {
  switch (v) {
    case RequestVerdict::kAccepted:
      return "accepted";
    case RequestVerdict::kRefused:
      return "refused";
    case RequestVerdict::kNoAnswer:
      return "no answer";
    case RequestVerdict::kCancelled:
      return "cancelled";
  }
  return "unknown";
}

RequestVerdict VerdictOf(const RequestEnd& end) {
  if (end.ok) return RequestVerdict::kAccepted;
  return IsNoAnswerCode(end.code) ? RequestVerdict::kNoAnswer : RequestVerdict::kRefused;
}

}  // namespace

void SetAccountRequestWaitPeriod(unsigned waitPeriodMs) { gWaitPeriodMs = waitPeriodMs; }

RequestVerdict RunAccountRequest(BaseWin* page, const AccountRequest& request,
                                 AccountAnswer* answer) {
  const RequestSite site = SiteOf(wizardServer, gWaitPeriodMs);
  // The job owns copies of the site and the form: an abandoned job uses
  // nothing of the page's.
  auto job = [request, site] { return RequestEnd(request(site)); };

  BackgroundRequest runner;
  RequestEnd end;
  bool ended = false;
  const bool windowed = page && appContext && topLevel && XtIsRealized(topLevel);
  if (!windowed || !runner.Start(job)) {
    Log("The account request runs on the window's thread");
    end = job();
  } else {
    BusyPage busy(page);
    PipeWatch watch;
    watch.Watch(appContext, runner.NotifyFd(), [&runner, &end, &ended] {
      if (runner.Poll(&end)) ended = true;
    });
    // One event, timer or input at a time, as the page's own loop does.
    while (!ended && !page->m_done) XtAppProcessEvent(appContext, XtIMAll);
    watch.Stop();
    if (!ended) {
      runner.Abandon();
      Log("Account request: %s", VerdictName(RequestVerdict::kCancelled));
      return RequestVerdict::kCancelled;
    }
  }
  const RequestVerdict verdict = VerdictOf(end);
  Log("Account request: %s (code %s)", VerdictName(verdict), RequestCodeName(end.code));
  if (answer) *answer = std::move(end.answer);
  return verdict;
}
