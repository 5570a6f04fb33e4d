// RegistrationFrontEnd: the pages of the registration conversation as a
// front end shows them, one operation per page, and the values each page
// gives back. The registration road (RunRegistrationRoad,
// road/registration_road.h) owns the order of the pages (back and next
// between them, the login or the new account), the checks of their values
// (road/field_checks.h) and the account requests (road/account_steps.h); a
// front end only asks, shows, and runs the request it is handed.
//
// Every operation is called on the road's thread (the front end's
// user-interface thread for the wizard, the only thread of the unattended
// mode). The values returned are the front end's copies: the road wipes
// the passwords among them once their request is made.
#pragma once

#include <functional>
#include <string>

#include "protocol/account_requests.h"  // PersonalData, AccountAnswer
#include "protocol/request.h"           // RequestResult
#include "road/field_checks.h"          // FieldCheck

// How the user left a page.
enum class StepAnswer {
  kBack,    // to the page before
  kNext,    // on, with the page's values
  kCancel,  // the conversation is left: nothing more is sent
};

// The registration's pages, in the names the road gives them.
enum class RegistrationStep {
  kLogin,       // an existing account's user name and password
  kNewAccount,  // the new user's personal data
  kNewUser,     // the new user's name and password
  kComputer,    // this computer's name and remote-access password
};

// The login page: kNext with the account's credentials, or kNext with
// newAccount set when the user asked for a new account instead (the
// credentials are then not read).
struct CredentialsAnswer {
  StepAnswer answer = StepAnswer::kCancel;
  bool newAccount = false;
  std::string user;
  std::string password;
};

// The new-account page: the personal data, with the country's code.
struct PersonalAnswer {
  StepAnswer answer = StepAnswer::kCancel;
  PersonalData person;
};

// The new-user page: the user name, the password and its confirmation.
struct NewUserAnswer {
  StepAnswer answer = StepAnswer::kCancel;
  std::string user;
  std::string password;
  std::string confirm;
};

// The computer's page: its name and, unless the account password is used
// (ownPassword false), its own password and the confirmation.
struct ComputerAnswer {
  StepAnswer answer = StepAnswer::kCancel;
  std::string name;
  bool ownPassword = false;
  std::string password;
  std::string confirm;
};

// An account request with its form, ready to run on any thread: it owns
// its values and touches no shared global.
using AccountJob = std::function<AccountAnswer()>;

// What came of a request the front end ran: its answer, or cancelled (the
// user left while it ran; the answer is then dropped unread).
struct RequestRun {
  bool cancelled = false;
  AccountAnswer answer;
};

class RegistrationFrontEnd {
 public:
  virtual ~RegistrationFrontEnd() = default;

  // The pages. A front end without pages leaves the conversation.
  virtual CredentialsAnswer AskCredentials() { return {}; }
  virtual PersonalAnswer AskPersonalData() { return {}; }
  virtual NewUserAnswer AskNewUser() { return {}; }
  virtual ComputerAnswer AskComputer() { return {}; }

  // A value of `step`'s page was refused by the field checks; the road
  // asks the page again afterwards.
  virtual void ShowFieldProblem(RegistrationStep step, FieldCheck check) {
    (void)step;
    (void)check;
  }
  // The server refused `step`'s request or did not answer (`result`):
  // kNext asks the page again, anything else ends the conversation with
  // that failure. The default ends it.
  virtual StepAnswer ShowRefusal(RegistrationStep step, const RequestResult& result) {
    (void)step;
    (void)result;
    return StepAnswer::kCancel;
  }
  // Runs `job` while the page shows that the server is asked (the default
  // runs it on the calling thread, never cancelled).
  virtual RequestRun RunRequest(const AccountJob& job) {
    RequestRun run;
    run.answer = job();
    return run;
  }

  // The login and the computer's registration, as each request starts.
  virtual void LoggingIn(const std::string& user) { (void)user; }
  virtual void RegisteringComputer(const std::string& computer) { (void)computer; }
};
