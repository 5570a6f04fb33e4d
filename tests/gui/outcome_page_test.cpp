// The outcome page after Finish under a private X server: the step lines as
// the deployment reports them, the final status and log line, OK greyed
// until the end, and a window-manager close held back until the end. The
// deployments here are stand-ins run on the page's deployment thread and
// held at a gate, so the page can be looked at half-way.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <Xm/Xm.h>
#include <Xm/Scale.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gui/outcome_page.h"
#include "state/params.h"
#include "state/account_texts.h"
#include "net/download.h"
#include "net/proxy_setting.h"
#include "net/transport_result.h"
#include "tests/gui/gui_driver.h"
#include "tests/support/gate.h"
#include "tests/support/loopback.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

// The gate the stand-in deployments wait at until the test opens it.
dvtest::Gate gGate;

// Downloads 2,500,000 bytes, waits at the gate, then does every other step.
DeployResult HeldSuccess(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(1000);
  o->BytesReceived(2500000);
  gGate.Wait();
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployOk;
}

// The server answers with nothing usable after 312 bytes.
DeployResult DownloadFails(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(312);
  return kDeployDownloadFailed;
}

// A second gate for the deployments held twice.
dvtest::Gate gSecondGate;

// 400 of the package's 10,000 bytes, then nothing until the gate opens;
// 100 more, then nothing until the second gate opens.
DeployResult StallsTwice(unsigned, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  o->BytesReceived(600);
  o->PackageReceived(400, 10000);
  gGate.Wait();
  o->BytesReceived(700);
  o->PackageReceived(500, 10000);
  gSecondGate.Wait();
  return kDeployOk;
}

// The stand-in server's package: kPackageChunks chunks of kChunkBytes, one
// every kChunkGapMs, after a header that announces the whole length.
constexpr int kPackageChunks = 12;
constexpr size_t kChunkBytes = 5000;
constexpr int kChunkGapMs = 200;
std::string gPackageUrl;

void ServeSlowly(int& fd) {
  dvtest::ReadRequest(fd);
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: " +
                             std::to_string(kPackageChunks * kChunkBytes) + "\r\n\r\n";
  if (!dvtest::WriteAll(fd, header)) return;
  const std::string chunk(kChunkBytes, 'p');
  for (int i = 0; i < kPackageChunks; ++i) {
    // The pause is the server's pace, which the test watches; nothing waits
    // for it to pass.
    poll(nullptr, 0, kChunkGapMs);
    if (!dvtest::WriteAll(fd, chunk)) return;
  }
}

// Where the download's blocks go: the page's observer, told the body's
// share as the deployment tells it.
struct PackageWatch {
  const HttpClient* download;
  DeployObserver* observer;
};
void ForwardBlock(long received, void* context) {
  const auto* watch = static_cast<const PackageWatch*>(context);
  watch->observer->BytesReceived(received);
  watch->observer->PackageReceived(static_cast<long>(watch->download->BodyBytes()),
                                   static_cast<long>(watch->download->AnnouncedLength()));
}

// Downloads the package from the stand-in server, then does every other step.
DeployResult DownloadsSlowly(unsigned waitPeriodMs, DeployObserver* o) {
  o->StepStarted(kStepDownload);
  HttpClient download(waitPeriodMs);
  PackageWatch watch{&download, o};
  download.SetProgressHook(ForwardBlock, &watch);
  ByteBuffer body;
  const int rc = download.DownloadToBuffer(gPackageUrl.c_str(), &body);
  o->DownloadFinished(rc);
  if (rc != DL_OK) return kDeployDownloadFailed;
  for (int s = kStepUnpack; s < kStepCount; ++s) o->StepStarted(static_cast<DeployStep>(s));
  return kDeployOk;
}

// Makes every new thread with the default attributes ask for a stack
// larger than the address space, so that the page cannot start its
// deployment thread and runs the deployment itself. Release puts the
// default back; the deployment calls it as it starts.
class NoThreads {
 public:
  ~NoThreads() { Release(); }
  bool Take() {
    if (pthread_getattr_default_np(&m_saved) != 0) return false;
    m_haveSaved = true;
    pthread_attr_t huge;
    if (pthread_attr_init(&huge) != 0) return false;
    const bool set = pthread_attr_setstacksize(&huge, size_t{1} << 62) == 0 &&
                     pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
    m_taken = set;
    return set;
  }
  void Release() {
    if (m_taken) pthread_setattr_default_np(&m_saved);
    m_taken = false;
    if (m_haveSaved) pthread_attr_destroy(&m_saved);
    m_haveSaved = false;
  }

 private:
  pthread_attr_t m_saved{};
  bool m_haveSaved = false;
  bool m_taken = false;
};
NoThreads* gNoThreads = nullptr;
pthread_t gDeploymentThread{};

// Deployments run where the page could start no thread: each lets threads
// be made again, notes its thread and stops after the step it names
// (an observer may be missing).
template <DeployStep kLast, DeployResult kResult>
DeployResult FailsUnthreaded(unsigned, DeployObserver* o) {
  if (gNoThreads) gNoThreads->Release();
  gDeploymentThread = pthread_self();
  for (int s = kStepDownload; s <= kLast; ++s) {
    if (o) o->StepStarted(static_cast<DeployStep>(s));
  }
  return kResult;
}

// Runs checks from the page's event loop, one stage after the other: each
// stage waits (polling every 10 ms) until its condition holds, then acts.
// After `limitMs` the test fails, the gate opens and the page ends.
class StagePoller {
 public:
  using Condition = std::function<bool()>;
  using Action = std::function<void()>;

  StagePoller(OutcomePage& page, unsigned long limitMs) : m_page(page) {
    m_watchdog = XtAppAddTimeOut(appContext, limitMs, Expire, this);
  }
  ~StagePoller() {
    if (m_timer) XtRemoveTimeOut(m_timer);
    if (m_watchdog) XtRemoveTimeOut(m_watchdog);
  }
  StagePoller& When(std::string what, Condition c, Action a) {
    m_stages.push_back({std::move(what), std::move(c), std::move(a)});
    return *this;
  }
  void Arm() { m_timer = XtAppAddTimeOut(appContext, 10, Tick, this); }
  bool Done() const { return m_next == m_stages.size(); }

 private:
  struct Stage {
    std::string what;
    Condition condition;
    Action action;
  };
  static void Tick(XtPointer self, XtIntervalId*) {
    auto* p = static_cast<StagePoller*>(self);
    p->m_timer = 0;
    if (p->m_next < p->m_stages.size() && p->m_stages[p->m_next].condition()) {
      p->m_stages[p->m_next].action();
      ++p->m_next;
    }
    if (p->m_next < p->m_stages.size()) p->Arm();
  }
  static void Expire(XtPointer self, XtIntervalId*) {
    auto* p = static_cast<StagePoller*>(self);
    p->m_watchdog = 0;
    ADD_FAILURE() << "timed out waiting for: "
                  << (p->Done() ? std::string("the page to end") : p->m_stages[p->m_next].what);
    gGate.Open();
    p->m_page.m_progress.finished = true;  // lets the page end
    p->m_page.m_result = 0;
    p->m_page.m_done = true;
  }

  OutcomePage& m_page;
  std::vector<Stage> m_stages;
  size_t m_next = 0;
  XtIntervalId m_timer = 0;
  XtIntervalId m_watchdog = 0;
};

std::string LabelText(Widget label) {
  if (label == nullptr) return "<no widget>";
  XmString s = nullptr;
  XtVaGetValues(label, XmNlabelString, &s, nullptr);
  char* text = nullptr;
  if (s) XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

bool Sensitive(Widget w) { return w != nullptr && XtIsSensitive(w); }

// The bar's value as the widget holds it; -1 while it is not shown.
int BarValue(Widget bar) {
  if (bar == nullptr) return -1;
  Boolean mapped = False;
  int value = -1;
  XtVaGetValues(bar, XmNmappedWhenManaged, &mapped, XmNvalue, &value, nullptr);
  return mapped ? value : -1;
}

std::vector<std::string> StepTexts(const OutcomePage& page) {
  std::vector<std::string> out;
  for (Widget w : page.m_steps) out.push_back(LabelText(w));
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  [" + l + "]\n";
  return out;
}

class OutcomePageTest : public gui_test::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    SetLogName("diroverizo_installer.log");
    gGate.Close();
    gSecondGate.Close();
  }
  void TearDown() override {
    gGate.Open();
    gSecondGate.Open();
  }
};

}  // namespace

TEST(GroupThousands, PutsACommaBetweenGroupsOfThree) {
  const std::pair<long, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {65536, "65,536"},
      {1234567, "1,234,567"}, {-1234, "-1,234"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, GroupThousands(c.first)) << c.first;
}

TEST(OutcomeStepLine, SaysWhatBecameOfEachStep) {
  // {step, bytes, transport, finished, result}
  const DeployProgress before;  // nothing reported yet
  const DeployProgress downloading{kStepDownload, 1234567};
  const DeployProgress writing{kStepSettings, 42};
  const DeployProgress unpackFailed{kStepUnpack, 7, 0, true, kDeployDownloadFailed};
  const DeployProgress done{kStepStart, 1000, 0, true};
  // {..., result, body bytes, length}: 42% of the announced length.
  const DeployProgress sharing{kStepDownload, 774400, 0, false, kDeployOk, 774273, 1843507};
  const DeployProgress shared{kStepSettings, 1843635, 0, false, kDeployOk, 1843507, 1843507};

  const struct {
    const DeployProgress* p;
    int step;
    const char* line;
  } cases[] = {
      {&before, kStepDownload, "Downloading the service"},
      {&before, kStepStart, "Starting the service"},
      {&downloading, kStepDownload, "Downloading the service: 1,234,567 bytes received ..."},
      {&downloading, kStepUnpack, "Unpacking the service"},
      {&writing, kStepDownload, "Downloading the service: 42 bytes received ... done"},
      {&writing, kStepUnpack, "Unpacking the service ... done"},
      {&writing, kStepSettings, "Writing the settings ..."},
      {&writing, kStepScript, "Registering the start-up script"},
      {&unpackFailed, kStepDownload, "Downloading the service: 7 bytes received ... done"},
      {&unpackFailed, kStepUnpack, "Unpacking the service ... failed"},
      {&unpackFailed, kStepSettings, "Writing the settings"},
      {&done, kStepStart, "Starting the service ... done"},
      {&sharing, kStepDownload, "Downloading the service: 42% of 1,843,507 bytes ..."},
      {&shared, kStepDownload, "Downloading the service: 100% of 1,843,507 bytes ... done"},
      {&done, kStepCount, ""},
      {&done, -1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.line, OutcomeStepLine(c.step, *c.p)) << "step " << c.step << " at "
                                                     << c.p->step;
}

TEST(OutcomeGaugeNote, TheStallFirstThenTheTimeLeftElseNothing) {
  GaugeReading stalled;
  stalled.stalled = true;
  stalled.stalledSeconds = 6;
  stalled.secondsLeft = 30;
  GaugeReading estimated;
  estimated.secondsLeft = 75;
  const GaugeReading early;
  EXPECT_EQ("No data received for 6 seconds...", OutcomeGaugeNote(stalled));
  EXPECT_EQ("about 1 min 15 s left", OutcomeGaugeNote(estimated));
  EXPECT_EQ("", OutcomeGaugeNote(early));
}

TEST(OutcomeStatus, NamesTheStepThatFailed) {
  const struct {
    int step;
    DeployResult result;
    const char* status;
    const char* more;  // the line under it
  } cases[] = {
      {kStepStart, kDeployOk, kOutcomeSucceeded, nullptr},
      {kStepDownload, kDeployDownloadFailed, kOutcomeDownloadFailed, nullptr},
      {kStepUnpack, kDeployDownloadFailed, kOutcomeUnpackFailed, nullptr},
      {kStepSettings, kDeploySettingsFailed, kOutcomeSettingsFailed, nullptr},
      {kStepScript, kDeployStartFailed, kOutcomeScriptFailed, nullptr},
      {kStepStart, kDeployStartFailed, kOutcomeStartFailed, nullptr},
      {kStepStart, kDeployLabelFailed, kOutcomeLabelFailed, kOutcomeLabelFailedMore},
  };
  for (const auto& c : cases) {
    const DeployProgress p{c.step, 0, 0, true, c.result};
    EXPECT_STREQ(c.status, OutcomeStatus(p)) << "step " << c.step;
    EXPECT_EQ(c.more, OutcomeStatusMore(p)) << "step " << c.step;
  }
}

TEST(OutcomeMessage, NamesTheTransportResultOfAFailedDownload) {
  const struct {
    int step;
    DeployResult result;
    int transport;
    std::string message;
  } cases[] = {
      {kStepDownload, kDeployDownloadFailed, DL_DIGEST_MISMATCH,
       std::string(kOutcomeDownloadFailed) + " (" + TransportResultText(DL_DIGEST_MISMATCH) + ")"},
      {kStepDownload, kDeployDownloadFailed, DL_UNTRUSTED,
       std::string(kOutcomeDownloadFailed) + " (" + TransportResultText(DL_UNTRUSTED) + ")"},
      // No result known (a download that never started), an unpack failure,
      // a success: the status alone.
      {kStepDownload, kDeployDownloadFailed, DL_OK, kOutcomeDownloadFailed},
      {kStepUnpack, kDeployDownloadFailed, DL_OK, kOutcomeUnpackFailed},
      {kStepStart, kDeployOk, DL_OK, kOutcomeSucceeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const DeployProgress p{c.step, 0, c.transport, true, c.result};
    EXPECT_EQ(c.message, OutcomeMessage(p));
  }
  EXPECT_NE(std::string::npos,
            OutcomeMessage({kStepDownload, 0, DL_DIGEST_MISMATCH, true, kDeployDownloadFailed})
                .find("package digest mismatch"));
}

// With a proxy for the server, the status line names it by host and port
// (never its credentials), after a failure and after a success; a server on
// the no_proxy list is reached directly and no proxy is named.
TEST(OutcomeMessage, NamesTheProxyThePackageWentThrough) {
  ServerTargets server;
  ASSERT_TRUE(ParseRequestUrl("https://node.example:8443/", &server.node));
  ProxySetting s;
  ASSERT_TRUE(ParseProxyUrl("http://bob:secret@proxy.corp:3128", &s.https));
  ChooseTargetProxy(s, &server.node);
  const std::string failed = OutcomeMessage(
      {kStepDownload, 0, DL_PROXY_REFUSED, true, kDeployDownloadFailed}, server.node.proxy);
  const std::string ok = OutcomeMessage({kStepStart, 0, DL_OK, true, kDeployOk}, server.node.proxy);
  s.noProxy = {"example"};
  ChooseTargetProxy(s, &server.node);
  const std::string bypassed =
      OutcomeMessage({kStepStart, 0, DL_OK, true, kDeployOk}, server.node.proxy);
  EXPECT_EQ(std::string(kOutcomeDownloadFailed) + " (" + TransportResultText(DL_PROXY_REFUSED) +
                "; through the proxy proxy.corp:3128)",
            failed);
  EXPECT_EQ(std::string(kOutcomeSucceeded) + " (through the proxy proxy.corp:3128)", ok);
  EXPECT_EQ(kOutcomeSucceeded, bypassed);
  EXPECT_EQ(std::string::npos, (failed + ok).find("secret"));
}

TEST_F(OutcomePageTest, ShowsTheDownloadAsItGoesAndTheSuccessAtTheEnd) {
  OutcomePage page(HeldSuccess, 0);
  StagePoller poller(page, 10000);
  poller
      .When("the bytes received",
            [&] { return LabelText(page.m_steps[0]).find("2,500,000") != std::string::npos; },
            [&] {
              EXPECT_EQ((std::vector<std::string>{
                            "Downloading the service: 2,500,000 bytes received ...",
                            "Unpacking the service", "Writing the settings",
                            "Registering the start-up script", "Starting the service"}),
                        StepTexts(page));
              EXPECT_TRUE(Sensitive(page.m_steps[0]));
              for (int s = kStepUnpack; s < kStepCount; ++s)
                EXPECT_FALSE(Sensitive(page.m_steps[s])) << "step " << s;
              EXPECT_EQ(kOutcomeWaiting, LabelText(page.m_status));
              EXPECT_FALSE(Sensitive(page.m_ok));  // OK cannot end the page yet
              gGate.Open();
            })
      .When("the end", [&] { return page.m_progress.finished; },
            [&] {
              EXPECT_EQ((std::vector<std::string>{
                            "Downloading the service: 2,500,000 bytes received ... done",
                            "Unpacking the service ... done", "Writing the settings ... done",
                            "Registering the start-up script ... done",
                            "Starting the service ... done"}),
                        StepTexts(page));
              EXPECT_EQ(kOutcomeSucceeded, LabelText(page.m_status));
              EXPECT_EQ("The install log is /root/KVO/KVO/diroverizo_installer.log",
                        LabelText(page.m_log));
              EXPECT_EQ(kOutcomeExit, LabelText(page.m_exit));
              EXPECT_TRUE(Sensitive(page.m_ok));
              // The new texts did not shrink the page area.
              Dimension height = 0;
              XtVaGetValues(pageArea, XmNheight, &height, nullptr);
              EXPECT_EQ(320, height);
              EXPECT_FALSE(page.m_done);  // the outcome stays until OK
              gui_test::Press(page.m_ok);
            });
  poller.Arm();
  EXPECT_EQ(kDeployOk, page.Run());
  EXPECT_TRUE(poller.Done());
  EXPECT_EQ(nullptr, page.m_frameControls);  // the page is gone
}

// A stand-in server sends the package over more than two seconds: the bar,
// read from its widget, takes several values between empty and full in
// rising order and ends full; the note beside it gives a time left on the
// way, and nothing once the download is over.
TEST_F(OutcomePageTest, TheBarFollowsAPackageThatComesInChunksToFull) {
  dvtest::LoopbackServer server;
  ASSERT_TRUE(server.Start(ServeSlowly));
  gPackageUrl = server.Url("/package.zip");
  OutcomePage page(DownloadsSlowly, 0);
  std::vector<int> values;
  std::vector<std::string> notes;
  auto sample = [&] {
    const int value = BarValue(page.m_bar);
    if (value >= 0 && (values.empty() || values.back() != value)) values.push_back(value);
    const std::string note = LabelText(page.m_note);
    if (notes.empty() || notes.back() != note) notes.push_back(note);
  };
  StagePoller poller(page, 20000);
  poller.When("the end",
              [&] {
                sample();
                return page.m_progress.finished;
              },
              [&] {
                sample();
                EXPECT_EQ(kOutcomeSucceeded, LabelText(page.m_status));
                EXPECT_EQ(" ", LabelText(page.m_note));
                EXPECT_EQ("Downloading the service: 100% of 60,000 bytes ... done",
                          LabelText(page.m_steps[kStepDownload]));
                gui_test::Press(page.m_ok);
              });
  poller.Arm();
  EXPECT_EQ(kDeployOk, page.Run());
  server.Stop();
  EXPECT_TRUE(poller.Done());
  std::string seen;
  for (int v : values) seen += std::to_string(v) + " ";
  ASSERT_FALSE(values.empty());
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]) << seen;
  size_t between = 0;
  for (int v : values) between += v > 0 && v < 100 ? 1 : 0;
  EXPECT_GE(between, 3u) << seen;
  EXPECT_EQ(100, values.back()) << seen;
  bool timeLeft = false;
  for (const std::string& note : notes) timeLeft |= note.find(" s left") != std::string::npos;
  EXPECT_TRUE(timeLeft) << "no time left among " << notes.size() << " notes";
}

// With the stall interval shortened to a second, a download that stops
// sending shows the stall beside the bar, the next bytes clear it, and
// another quiet second shows it again.
TEST_F(OutcomePageTest, AStalledDownloadIsShownUntilBytesComeAgain) {
  OutcomePage page(StallsTwice, 0, 1000);
  const std::string stall = "No data received for";
  StagePoller poller(page, 20000);
  poller
      .When("the stall", [&] { return LabelText(page.m_note).find(stall) == 0; },
            [&] {
              EXPECT_EQ(4, BarValue(page.m_bar));
              gGate.Open();
            })
      .When("the next bytes", [&] { return BarValue(page.m_bar) == 5; },
            [&] { EXPECT_EQ(std::string::npos, LabelText(page.m_note).find(stall)); })
      .When("the second stall", [&] { return LabelText(page.m_note).find(stall) == 0; },
            [&] { gSecondGate.Open(); })
      .When("the end", [&] { return page.m_progress.finished; },
            [&] {
              EXPECT_EQ(" ", LabelText(page.m_note));
              gui_test::Press(page.m_ok);
            });
  poller.Arm();
  EXPECT_EQ(kDeployOk, page.Run());
  EXPECT_TRUE(poller.Done());
}

TEST_F(OutcomePageTest, ADownloadFailureSaysWhatFailedAndWhereTheLogIs) {
  OutcomePage page(DownloadFails, 0);
  StagePoller poller(page, 10000);
  poller.When("the end", [&] { return page.m_progress.finished; },
              [&] {
                std::vector<std::string> texts = StepTexts(page);
                EXPECT_EQ((std::vector<std::string>{
                              "Downloading the service: 312 bytes received ... failed",
                              "Unpacking the service", "Writing the settings",
                              "Registering the start-up script", "Starting the service"}),
                          texts)
                    << Joined(texts);
                for (int s = kStepUnpack; s < kStepCount; ++s)
                  EXPECT_FALSE(Sensitive(page.m_steps[s])) << "step " << s;
                EXPECT_EQ(kOutcomeDownloadFailed, LabelText(page.m_status));
                EXPECT_EQ("The install log is /root/KVO/KVO/diroverizo_installer.log",
                          LabelText(page.m_log));
                EXPECT_TRUE(Sensitive(page.m_ok));
                gui_test::Press(page.m_ok);
              });
  poller.Arm();
  EXPECT_EQ(kDeployDownloadFailed, page.Run());
  EXPECT_TRUE(poller.Done());
}

TEST_F(OutcomePageTest, WindowManagerCloseWaitsForTheDeploymentThenEndsThePage) {
  OutcomePage page(HeldSuccess, 0);
  StagePoller poller(page, 10000);
  int ticksAfterClose = 0;
  poller
      .When("the download", [&] { return page.m_progress.step == kStepDownload; },
            [&] { gui_test::SendWmDelete(topLevel); })
      .When("the close to arrive", [&] { return page.m_closeAsked; }, [] {})
      .When("a while with the close held back", [&] { return ++ticksAfterClose == 10; },
            [&] {
              EXPECT_FALSE(page.m_done);
              EXPECT_FALSE(page.m_progress.finished);
              gGate.Open();
            });
  poller.Arm();
  // No OK is pressed: the held-back close ends the page once it is over.
  EXPECT_EQ(kDeployOk, page.Run());
  EXPECT_TRUE(poller.Done());
  EXPECT_TRUE(page.m_progress.finished);
}

TEST_F(OutcomePageTest, WithoutAThreadTheFailedStepIsStillTheOneReported) {
  const struct {
    BackgroundDeployment::Job job;
    DeployResult result;
    int failedStep;
    const char* status;
  } cases[] = {
      {FailsUnthreaded<kStepUnpack, kDeployDownloadFailed>, kDeployDownloadFailed, kStepUnpack,
       kOutcomeUnpackFailed},
      {FailsUnthreaded<kStepScript, kDeployStartFailed>, kDeployStartFailed, kStepScript,
       kOutcomeScriptFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    OutcomePage page(c.job, 0);
    StagePoller poller(page, 10000);
    poller.When("the end", [&] { return page.m_progress.finished; },
                [&] {
                  std::vector<std::string> texts = StepTexts(page);
                  for (int s = kStepDownload; s < kStepCount; ++s) {
                    const std::string name = kOutcomeStepNames[s];
                    const std::string end = s < c.failedStep    ? " ... done"
                                            : s == c.failedStep ? " ... failed"
                                                                : "";
                    EXPECT_EQ(texts[s].substr(0, name.size()), name) << Joined(texts);
                    EXPECT_EQ(texts[s].substr(texts[s].size() - end.size()), end)
                        << Joined(texts);
                    EXPECT_EQ(s <= c.failedStep, Sensitive(page.m_steps[s])) << "step " << s;
                  }
                  EXPECT_EQ(c.status, LabelText(page.m_status));
                  EXPECT_TRUE(Sensitive(page.m_ok));
                  gui_test::Press(page.m_ok);
                });
    poller.Arm();
    NoThreads noThreads;
    ASSERT_TRUE(noThreads.Take()) << "could not keep threads from starting";
    gNoThreads = &noThreads;
    gDeploymentThread = pthread_t{};
    DeployResult result = page.Run();
    gNoThreads = nullptr;
    EXPECT_EQ(c.result, result);
    EXPECT_TRUE(poller.Done());
    EXPECT_TRUE(pthread_equal(gDeploymentThread, pthread_self())) << "the deployment ran on a thread";
  }
}
