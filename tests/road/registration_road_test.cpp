// The registration conversation (RunRegistrationRoad), and the pages around
// it in the install road's order (RunConversation: the welcome, the
// license, the registration, the Finish page), with a recording front end:
// scripted answers per page, every call recorded, against a loopback server
// whose answers are scripted per request. The road owns the order of the
// pages, checks each page's values before its request, asks a refused page
// again, and sends nothing after a Cancel.
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "road/install_road.h"
#include "road/registration_road.h"
#include "state/account_texts.h"
#include "tests/protocol/loopback_server.h"
#include "tests/protocol/protocol_test_util.h"
#include "tests/road/road_state.h"

namespace {

// Turns each RegistrationStep into the word recorded in call strings such as "refusal login ..."
// or "field problem new account ...", so the expected call lists compare plain text; a value
// outside the four cases falls through to "?".
const char* StepName(RegistrationStep step) {
  switch (step) {
    case RegistrationStep::kLogin:
      return "login";
    case RegistrationStep::kNewAccount:
      return "new account";
    case RegistrationStep::kNewUser:
      return "new user";
    case RegistrationStep::kComputer:
      return "computer";
  }
  return "?";
}

// The page answers, one per visit; a page asked beyond its script cancels.
struct PageScript {
  // AskCredentials takes one entry per visit; once the deque is empty, Next hands out a
  // value-initialised answer, and the cases with nothing left here (such as "cancel on the login")
  // expect the conversation to be left.
  std::deque<CredentialsAnswer> login;
  std::deque<PersonalAnswer> personal;
  std::deque<NewUserAnswer> newUser;
  std::deque<ComputerAnswer> computer;
  // These come from the StepAnswer specialisation of Next, so a refusal with no scripted answer
  // returns kCancel and ends the conversation, as in "refused registration".
  std::deque<StepAnswer> refusals;  // ShowRefusal's answers (default: cancel)
  // When set, RunRequest returns a cancelled run without calling the job, so the loopback server
  // records no request at all.
  bool cancelRequests = false;      // RunRequest: the user cancels while it runs
};

// The answers of the pages around the registration (RunConversation only).
struct AroundScript {
  // Read only when Check is given an AroundScript, that is for RunConversation;
  // RunRegistrationRoad never asks these three pages.
  std::deque<StepAnswer> welcome;
  std::deque<StepAnswer> license;
  std::deque<StepAnswer> finish;
};

// Pops the front answer in script order; an empty deque yields a value-initialised Answer instead
// of failing.
template <typename Answer>
Answer Next(std::deque<Answer>* answers) {
  if (answers->empty()) return Answer();
  Answer a = answers->front();
  answers->pop_front();
  return a;
}

// For the plain step pages, an empty script gives kCancel explicitly rather than a zero enum, so a
// page asked more often than scripted ends the road.
template <>
StepAnswer Next(std::deque<StepAnswer>* answers) {
  if (answers->empty()) return StepAnswer::kCancel;
  const StepAnswer a = answers->front();
  answers->pop_front();
  return a;
}

// The front end for both roads: each call is appended to `calls` as a short string, which Check
// compares whole with the case's expected list, so an extra, missing or reordered call fails the
// case; page answers come from the two scripts, and requests really run against the loopback
// server.
class RecordingPages : public InstallFrontEnd {
 public:
  explicit RecordingPages(PageScript script, AroundScript around = AroundScript())
      : m_script(std::move(script)), m_around(std::move(around)) {}
  std::vector<std::string> calls;

  StepAnswer AskWelcome() override {
    calls.push_back("welcome");
    return Next(&m_around.welcome);
  }
  StepAnswer AskLicense() override {
    calls.push_back("license");
    return Next(&m_around.license);
  }
  StepAnswer AskFinish() override {
    calls.push_back("finish");
    return Next(&m_around.finish);
  }
  // Not asked by the conversation.
  EarlierChoice ChooseForEarlierInstallation() override {
    // Recorded even though the conversation does not ask it, so a stray call would show up in
    // `calls` and fail the comparison; Deploy and Finished below work the same way.
    calls.push_back("earlier?");
    return EarlierChoice::kKeepAndStop;
  }
  DeployReport Deploy(BackgroundDeployment::Job, unsigned) override {
    calls.push_back("deploy");
    return {};
  }
  void Finished(const InstallOutcome&) override { calls.push_back("finished"); }

  CredentialsAnswer AskCredentials() override {
    calls.push_back("ask login");
    return Next(&m_script.login);
  }
  PersonalAnswer AskPersonalData() override {
    calls.push_back("ask new account");
    return Next(&m_script.personal);
  }
  NewUserAnswer AskNewUser() override {
    calls.push_back("ask new user");
    return Next(&m_script.newUser);
  }
  ComputerAnswer AskComputer() override {
    calls.push_back("ask computer");
    return Next(&m_script.computer);
  }
  // Records the step and FieldCheckName's text, e.g. "field problem login password too short"; in
  // every case a field problem is followed by the same page again and no request.
  void ShowFieldProblem(RegistrationStep step, FieldCheck check) override {
    calls.push_back(std::string("field problem ") + StepName(step) + " " + FieldCheckName(check));
  }
  // The message recorded here is whatever the loopback server's refusal carries, which Check sets
  // to "Incorrect username or password".
  StepAnswer ShowRefusal(RegistrationStep step, const RequestResult& result) override {
    calls.push_back(std::string("refusal ") + StepName(step) + " " + result.serverMessage);
    return Next(&m_script.refusals);
  }
  // Runs the job at once on the calling thread and passes its answer back, so the request reaches
  // the loopback server before the road sees the result.
  RequestRun RunRequest(const AccountJob& job) override {
    calls.push_back("request");
    RequestRun run;
    if (m_script.cancelRequests) {
      run.cancelled = true;  // the job is abandoned: never run
      return run;
    }
    run.answer = job();
    return run;
  }
  // Announced before the login request, so "logging in jdoe" always precedes its "request"; the
  // new account path never calls it.
  void LoggingIn(const std::string& user) override { calls.push_back("logging in " + user); }
  void RegisteringComputer(const std::string& computer) override {
    calls.push_back("registering " + computer);
  }

 private:
  PageScript m_script;
  AroundScript m_around;
};

// A filled login page with Next pressed; the cases show an empty user checked as "incomplete" and
// a five-character password like "short" as "password too short".
CredentialsAnswer Login(const char* user, const char* password) {
  CredentialsAnswer a;
  a.answer = StepAnswer::kNext;
  a.user = user;
  a.password = password;
  return a;
}
// Next pressed with newAccount set and no credentials: the road turns to the personal data page
// instead of sending a login.
CredentialsAnswer AskNewAccount() {
  CredentialsAnswer a;
  a.answer = StepAnswer::kNext;
  a.newAccount = true;
  return a;
}
// Only the first name varies; Person("") makes the personal data check report "incomplete" before
// CheckMail.asp is sent.
PersonalAnswer Person(const char* name) {
  PersonalAnswer a;
  a.answer = StepAnswer::kNext;
  a.person = {name, "Doe", "Acme", "jd@example.com", "555", "Spain", 34};
  return a;
}
// A confirmation that differs from the password, e.g. "pa55worx" against "pa55word", is refused by
// the checks before alta.asp is sent.
NewUserAnswer User(const char* user, const char* password, const char* confirm) {
  NewUserAnswer a;
  a.answer = StepAnswer::kNext;
  a.user = user;
  a.password = password;
  a.confirm = confirm;
  return a;
}
ComputerAnswer Desk() {
  ComputerAnswer a;
  a.answer = StepAnswer::kNext;
  a.name = "desk-1";
  return a;
}
// A page answer carrying only the pressed button, for Back or Cancel where the page's values are
// not read.
template <typename Answer>
Answer Pressed(StepAnswer answer) {
  Answer a;
  a.answer = answer;
  return a;
}

// Matched as substrings of each recorded request line: login.asp for a login, CheckMail.asp for
// personal data, alta.asp for the new user, machine.asp for the computer.
const char kLoginScript[] = "login.asp";
const char kMailScript[] = "CheckMail.asp";
const char kNewUserScript[] = "alta.asp";
const char kMachineScript[] = "machine.asp";

// One scripted run: the page answers, the server's verdicts, and what must come out in the end,
// the calls and the request lines.
struct Case {
  const char* name;
  PageScript script;
  std::vector<bool> accepted;  // the server's answer to each request, in order
  RegistrationEnd end;
  std::vector<std::string> calls;
  std::vector<std::string> requests;  // the scripts asked, in order
};

// A case of RunConversation: the registration's pages and the pages around.
struct ConversationCase {
  // The registration case plus the answers of the welcome, license and Finish pages around it.
  Case c;
  AroundScript around;
};

class RegistrationRoadTest : public RoadStateTest {
 protected:
  // Overloads choose the road: a plain Case runs RunRegistrationRoad, a ConversationCase runs
  // RunConversation with its around pages.
  void Check(const Case& c) { Check(c, nullptr); }
  void Check(const ConversationCase& cc) { Check(cc.c, &cc.around); }

  // With `around`, RunConversation; without, RunRegistrationRoad.
  void Check(const Case& c, const AroundScript* around) {
    SCOPED_TRACE(c.name);
    // SetUp and TearDown are called per case so every case in one TEST_F starts from fresh state.
    SetUp();
    // Both answers are encrypted the way the server would send them; the accepted one's #SRVID=9
    // is what the registered account must report as computerId below.
    const std::string accepted =
        EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n#RndPass=x\r\n");
    const std::string refused = EncryptForTest("#MSG=Incorrect username or password\r\n");
    std::size_t answered = 0;
    // The n-th request is accepted only if n lies within `accepted` and that entry is true; e.g.
    // {false, true, true} refuses the first login, then accepts the second login and machine.asp.
    LoopbackServer server([&](const RecordedRequest&) {
      const bool ok = answered < c.accepted.size() && c.accepted[answered];
      ++answered;
      return ok ? accepted : refused;
    });
    // Both nodes point at the same loopback host, so every script's request lands on this one
    // server.
    SetNodes(server.host(), server.host(), "615");
    RecordingPages pages(c.script, around ? *around : AroundScript());
    RequestResult failed;
    RegisteredAccount account;
    // The same recorder serves both roads; with no `around` the pages outside the registration are
    // given empty scripts.
    EXPECT_EQ(c.end, around ? RunConversation(pages, server_, 0, &account, &failed)
                            : RunRegistrationRoad(pages, server_, 0, &account, &failed));
    EXPECT_EQ(c.calls, pages.calls);
    const auto requests = server.requests();
    // The count must match exactly and each line must contain the expected script, so a request
    // sent after a Cancel or a check failure shows up here.
    ASSERT_EQ(c.requests.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
      EXPECT_NE(std::string::npos, requests[i].requestLine.find(c.requests[i]))
          << requests[i].requestLine;
    // Only the failure ends are expected to fill `failed`, with the refusal's message.
    if (c.end == RegistrationEnd::kLoginFailed || c.end == RegistrationEnd::kRegistrationFailed) {
      EXPECT_EQ("Incorrect username or password", failed.serverMessage);
    }
    // The computer id comes from the accepted machine.asp answer's SRVID.
    if (c.end == RegistrationEnd::kRegistered) {
      EXPECT_EQ("9", account.computerId);
    }
    TearDown();
  }
};

// The existing account: the login, a refused login asked again, a refusal
// that ends the conversation, Back on the computer's page.
TEST_F(RegistrationRoadTest, ExistingAccountLogsInThenRegisters) {
  // Back on the login ends this road with kBack and sends nothing; turning that into the license
  // again is RunConversation's part, tested further below.
  const Case cases[] = {
      {"accepted at once",
       {{Login("jdoe", "pa55word")}, {}, {}, {Desk()}, {}, false},
       {true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "logging in jdoe", "request", "ask computer", "registering desk-1", "request"},
       {kLoginScript, kMachineScript}},
      {"refused login, then accepted",
       {{Login("jdoe", "wrong-pass"), Login("jdoe", "pa55word")},
        {}, {}, {Desk()}, {StepAnswer::kNext}, false},
       {false, true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "logging in jdoe", "request", "refusal login Incorrect username or password",
        "ask login", "logging in jdoe", "request", "ask computer", "registering desk-1",
        "request"},
       {kLoginScript, kLoginScript, kMachineScript}},
      {"refused login, left at the refusal",
       {{Login("jdoe", "wrong-pass")}, {}, {}, {}, {StepAnswer::kCancel}, false},
       {false},
       RegistrationEnd::kLoginFailed,
       {"ask login", "logging in jdoe", "request", "refusal login Incorrect username or password"},
       {kLoginScript}},
      {"refused registration",
       {{Login("jdoe", "pa55word")}, {}, {}, {Desk()}, {}, false},
       {true, false},
       RegistrationEnd::kRegistrationFailed,
       {"ask login", "logging in jdoe", "request", "ask computer", "registering desk-1", "request",
        "refusal computer Incorrect username or password"},
       {kLoginScript, kMachineScript}},
      {"back from the computer to the login",
       {{Login("jdoe", "pa55word"), Login("jdoe", "pa55word")},
        {}, {}, {Pressed<ComputerAnswer>(StepAnswer::kBack), Desk()}, {}, false},
       {true, true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "logging in jdoe", "request", "ask computer", "ask login", "logging in jdoe",
        "request", "ask computer", "registering desk-1", "request"},
       {kLoginScript, kLoginScript, kMachineScript}},
      {"back on the login: the conversation ends for the page before it",
       {{Pressed<CredentialsAnswer>(StepAnswer::kBack)}, {}, {}, {}, {}, false},
       {},
       RegistrationEnd::kBack,
       {"ask login"},
       {}},
      {"login refused by the checks: nothing sent",
       {{Login("", "pa55word"), Login("jdoe", "short")}, {}, {}, {}, {}, false},
       {},
       RegistrationEnd::kLeft,
       {"ask login", "field problem login incomplete", "ask login",
        "field problem login password too short", "ask login"},
       {}},
  };
  // Each case runs against its own loopback server and recorder, built inside Check.
  for (const Case& c : cases) Check(c);
}

// The new account: personal data, then the new user, then the computer;
// Back from the new account returns to the login; the check table refuses
// before anything is sent.
TEST_F(RegistrationRoadTest, NewAccountCreatesTheUserThenRegisters) {
  // Back from the new account skips CheckMail.asp entirely, and Back from the new user sends
  // CheckMail.asp again, because the personal data page is asked and sent a second time.
  const Case cases[] = {
      {"new account accepted",
       {{AskNewAccount()}, {Person("John")}, {User("jdoe", "pa55word", "pa55word")}, {Desk()}, {},
        false},
       {true, true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "ask new account", "request", "ask new user", "request", "ask computer",
        "registering desk-1", "request"},
       {kMailScript, kNewUserScript, kMachineScript}},
      {"back from the new account to the login",
       {{AskNewAccount(), Login("jdoe", "pa55word")},
        {Pressed<PersonalAnswer>(StepAnswer::kBack)}, {}, {Desk()}, {}, false},
       {true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "ask new account", "ask login", "logging in jdoe", "request", "ask computer",
        "registering desk-1", "request"},
       {kLoginScript, kMachineScript}},
      {"back from the new user to the new account",
       {{AskNewAccount()}, {Person("John"), Person("John")},
        {Pressed<NewUserAnswer>(StepAnswer::kBack), User("jdoe", "pa55word", "pa55word")},
        {Desk()}, {}, false},
       {true, true, true, true},
       RegistrationEnd::kRegistered,
       {"ask login", "ask new account", "request", "ask new user", "ask new account", "request",
        "ask new user", "request", "ask computer", "registering desk-1", "request"},
       {kMailScript, kMailScript, kNewUserScript, kMachineScript}},
      {"personal data refused by the check table",
       {{AskNewAccount()}, {Person("")}, {}, {}, {}, false},
       {},
       RegistrationEnd::kLeft,
       {"ask login", "ask new account", "field problem new account incomplete", "ask new account"},
       {}},
      {"new user's confirmation refused by the check table",
       {{AskNewAccount()}, {Person("John")}, {User("jdoe", "pa55word", "pa55worx")}, {}, {},
        false},
       {true},
       RegistrationEnd::kLeft,
       {"ask login", "ask new account", "request", "ask new user",
        "field problem new user password and confirmation differ", "ask new user"},
       {kMailScript}},
      {"mail refused by the server, left",
       {{AskNewAccount()}, {Person("John")}, {}, {}, {}, false},
       {false},
       RegistrationEnd::kLoginFailed,
       {"ask login", "ask new account", "request",
        "refusal new account Incorrect username or password"},
       {kMailScript}},
  };
  // A server refusal of the mail ends as kLoginFailed, the same end as a refused login.
  for (const Case& c : cases) Check(c);
}

// Cancel on each page, and during a request: the conversation is left and
// nothing is sent afterwards.
TEST_F(RegistrationRoadTest, CancelAtEachStepSendsNothingMore) {
  // Cancel during a request still records "request" because RunRequest was called, but the job
  // never runs, so no request line reaches the server.
  const Case cases[] = {
      {"cancel on the login", {{}, {}, {}, {}, {}, false}, {}, RegistrationEnd::kLeft,
       {"ask login"}, {}},
      {"cancel on the new account",
       {{AskNewAccount()}, {}, {}, {}, {}, false}, {}, RegistrationEnd::kLeft,
       {"ask login", "ask new account"}, {}},
      {"cancel on the new user",
       {{AskNewAccount()}, {Person("John")}, {}, {}, {}, false}, {true}, RegistrationEnd::kLeft,
       {"ask login", "ask new account", "request", "ask new user"}, {kMailScript}},
      {"cancel on the computer",
       {{Login("jdoe", "pa55word")}, {}, {}, {}, {}, false}, {true}, RegistrationEnd::kLeft,
       {"ask login", "logging in jdoe", "request", "ask computer"}, {kLoginScript}},
      {"cancel while the login runs",
       {{Login("jdoe", "pa55word")}, {}, {}, {Desk()}, {}, true}, {}, RegistrationEnd::kLeft,
       {"ask login", "logging in jdoe", "request"}, {}},
  };
  // Each case's expected request list shows which requests had already gone out before the Cancel,
  // and that none follow it.
  for (const Case& c : cases) Check(c);
}

// The pages around the registration in the install road's order
// (RunConversation): the welcome, the license, the registration, the
// Finish page. Back on the login asks the license again, Back on the
// license the welcome; a page left sends nothing more.
TEST_F(RegistrationRoadTest, ConversationAsksTheLicenseBeforeTheLoginAndAgainAfterItsBack) {
  // Shorthand for a page answered with Next, to keep the around scripts short.
  const StepAnswer kOn = StepAnswer::kNext;
  // A straight login and computer, with no scripted refusals, shared by most cases so only the
  // around pages vary.
  const PageScript login = {{Login("jdoe", "pa55word")}, {}, {}, {Desk()}, {}, false};
  // Back on the first login makes the conversation ask the license again; the second login entry
  // is used only if the license is accepted that time.
  const PageScript backThenLogin = {
      {Pressed<CredentialsAnswer>(StepAnswer::kBack), Login("jdoe", "pa55word")},
      {}, {}, {Desk()}, {}, false};
  // Each entry is a Case followed by {welcome, license, finish}; e.g. the second case gives the
  // license two kNext answers because Back on the login visits it twice, and only the second login
  // sends login.asp.
  const ConversationCase cases[] = {
      {{"registered, then Finish", login, {true, true}, RegistrationEnd::kRegistered,
        {"welcome", "license", "ask login", "logging in jdoe", "request", "ask computer",
         "registering desk-1", "request", "finish"},
        {kLoginScript, kMachineScript}},
       {{kOn}, {kOn}, {kOn}}},
      {{"back from the login to the license", backThenLogin, {true, true},
        RegistrationEnd::kRegistered,
        {"welcome", "license", "ask login", "license", "ask login", "logging in jdoe", "request",
         "ask computer", "registering desk-1", "request", "finish"},
        {kLoginScript, kMachineScript}},
       {{kOn}, {kOn, kOn}, {kOn}}},
      {{"back from the login, then the license left: nothing sent", backThenLogin, {},
        RegistrationEnd::kLeft, {"welcome", "license", "ask login", "license"}, {}},
       {{kOn}, {kOn, StepAnswer::kCancel}, {}}},
      {{"cancel on the license sends nothing", login, {}, RegistrationEnd::kLeft,
        {"welcome", "license"}, {}},
       {{kOn}, {StepAnswer::kCancel}, {}}},
      {{"back from the license to the welcome", login, {true, true}, RegistrationEnd::kRegistered,
        {"welcome", "license", "welcome", "license", "ask login", "logging in jdoe", "request",
         "ask computer", "registering desk-1", "request", "finish"},
        {kLoginScript, kMachineScript}},
       {{kOn, kOn}, {StepAnswer::kBack, kOn}, {kOn}}},
      {{"cancel on the welcome sends nothing", login, {}, RegistrationEnd::kLeft, {"welcome"}, {}},
       {{StepAnswer::kCancel}, {}, {}}},
      {{"registered, the Finish page left", login, {true, true}, RegistrationEnd::kLeft,
        {"welcome", "license", "ask login", "logging in jdoe", "request", "ask computer",
         "registering desk-1", "request", "finish"},
        {kLoginScript, kMachineScript}},
       {{kOn}, {kOn}, {StepAnswer::kCancel}}},
      {{"refused registration: no Finish page", login, {true, false},
        RegistrationEnd::kRegistrationFailed,
        {"welcome", "license", "ask login", "logging in jdoe", "request", "ask computer",
         "registering desk-1", "request", "refusal computer Incorrect username or password"},
        {kLoginScript, kMachineScript}},
       {{kOn}, {kOn}, {kOn}}},
  };
  // "registered, the Finish page left" ends as kLeft even though both requests were already
  // accepted and sent; a refused registration never reaches the Finish page.
  for (const ConversationCase& c : cases) Check(c);
}

}  // namespace
