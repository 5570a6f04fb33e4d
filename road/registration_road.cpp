// The registration conversation: the pages' order, their checks and their
// requests.
#include "road/registration_road.h"

#include <memory>
#include <string>
#include <utility>

#include "road/account_steps.h"
#include "road/field_checks.h"
#include "util/log.h"

namespace {

// Where a page leads.
enum class Move {
  kStay,     // the same page again (a refusal was shown)
  kTo,       // the page in `next`
  kEnd,      // the conversation ends with `end`
};
// A page's result: Run reads next only for kTo, and the caller of Run reads end only for kEnd, so
// To and End fill the unused field with kLogin or kLeft.
struct Step {
  Move move = Move::kStay;
  RegistrationStep next = RegistrationStep::kLogin;
  RegistrationEnd end = RegistrationEnd::kLeft;
};
Step To(RegistrationStep next) { return {Move::kTo, next, RegistrationEnd::kLeft}; }
Step End(RegistrationEnd end) { return {Move::kEnd, RegistrationStep::kLogin, end}; }
// Run leaves the step unchanged on kStay, so the same page is asked again; its next and end are
// never read.
const Step kStay = {Move::kStay, RegistrationStep::kLogin, RegistrationEnd::kLeft};

class Conversation {
 public:
  // The draft starts from NewAccountDraft(server) and collects each accepted answer; failed may be
  // null and is written only when a refused request ends the conversation.
  Conversation(RegistrationFrontEnd& frontEnd, const StampedServer& server, unsigned waitPeriodMs,
               RequestResult* failed)
      : m_frontEnd(frontEnd),
        m_server(server),
        m_draft(NewAccountDraft(server)),
        m_waitPeriodMs(waitPeriodMs),
        m_failed(failed) {}

  // Starts at the login and loops until a page returns kEnd: kTo switches the page and kStay
  // repeats it, so the loop ends only through a page's End.
  RegistrationEnd Run() {
    RegistrationStep step = RegistrationStep::kLogin;
    for (;;) {
      const Step taken = Take(step);
      if (taken.move == Move::kEnd) return taken.end;
      if (taken.move == Move::kTo) step = taken.next;
    }
  }

  // What the accepted answers kept.
  const RegisteredAccount& Account() const { return m_draft.account; }

 private:
  Step Take(RegistrationStep step) {
    switch (step) {
      case RegistrationStep::kLogin:
        return Login();
      case RegistrationStep::kNewAccount:
        return NewAccount();
      case RegistrationStep::kNewUser:
        return NewUser();
      case RegistrationStep::kComputer:
        return Computer();
    }
    // Reached only by a value outside the four steps; it leaves the conversation.
    return End(RegistrationEnd::kLeft);
  }

  // A refusal of the field checks, shown; true when the values passed.
  bool Checked(RegistrationStep step, FieldCheck check) {
    if (check == FieldCheck::kAccepted) return true;
    Log("Registration: the values of step %d refused (%s)", static_cast<int>(step),
        FieldCheckName(check));
    m_frontEnd.ShowFieldProblem(step, check);
    return false;
  }

  // Runs the request of `step` through the front end. Accepted: *answer
  // holds it and the result is kTo (filled in by the caller). Otherwise the
  // step's way on: cancelled (kLeft), asked again, or ended with `refusal`.
  bool Ran(RegistrationStep step, const AccountJob& job, RegistrationEnd refusal,
           AccountAnswer* answer, Step* otherwise) {
    // The cases are tried in this order: a cancelled run ends with kLeft even if an answer
    // arrived, which is dropped; then an accepted answer; then the refusal, shown to the user.
    RequestRun run = m_frontEnd.RunRequest(job);
    if (run.cancelled) {
      Log("Registration: the request of step %d was cancelled", static_cast<int>(step));
      *otherwise = End(RegistrationEnd::kLeft);
      return false;
    }
    if (run.answer.Accepted()) {
      *answer = std::move(run.answer);
      return true;
    }
    // kNext after a refusal repeats the page, so the user can correct the values and send the
    // request again.
    if (m_frontEnd.ShowRefusal(step, run.answer.result) == StepAnswer::kNext) {
      *otherwise = kStay;
      return false;
    }
    // Only a refusal that ends the conversation reaches *failed; a cancelled run leaves it
    // untouched.
    if (m_failed) *m_failed = run.answer.result;
    *otherwise = End(refusal);
    return false;
  }

  // The account form of what account_steps put into the draft, as a job.
  AccountJob AccountFormJob(AccountAnswer (*request)(const RequestSite&, const AccountForm&)) {
    // The site and the form are built here from the draft, on the road's thread, so the job reads
    // no member of the conversation and can run on any thread; the shared form survives copies of
    // the job.
    const RequestSite site = SiteOf(m_server, m_waitPeriodMs);
    auto form = std::make_shared<AccountForm>(TakeAccountForm(m_draft));
    return [site, form, request]() {
      AccountAnswer answer = request(site, *form);
      // The form is wiped right after its one request, on whichever thread ran it.
      WipeForm(form.get());
      return answer;
    };
  }

  Step Login() {
    CredentialsAnswer page = m_frontEnd.AskCredentials();
    if (page.answer == StepAnswer::kCancel) return End(RegistrationEnd::kLeft);
    // The page before the login is not the registration's: the caller
    // shows it (the install road asks the license again).
    if (page.answer == StepAnswer::kBack) return End(RegistrationEnd::kBack);
    // A new account is asked for instead: the credentials are not read, but the password is wiped
    // all the same.
    if (page.newAccount) {
      WipeString(&page.password);
      return To(RegistrationStep::kNewAccount);
    }
    const FieldCheck check = CheckLoginFields(page.user, page.password);
    // On refused values the password is wiped and the login page is asked again.
    if (!Checked(RegistrationStep::kLogin, check)) {
      WipeString(&page.password);
      return kStay;
    }
    // The front end hears of the login before the request job is built or run.
    m_frontEnd.LoggingIn(page.user);
    SetAccount(m_draft, page.user.c_str(), page.password.c_str());
    // The page's password is wiped once handed to the draft, before the request runs.
    WipeString(&page.password);
    AccountAnswer answer;
    Step otherwise;
    if (!Ran(RegistrationStep::kLogin, AccountFormJob(RequestLoginUser),
             RegistrationEnd::kLoginFailed, &answer, &otherwise))
      return otherwise;
    // A login goes straight to the computer's page, past the new-account pages.
    KeepLogin(m_draft, answer);
    return To(RegistrationStep::kComputer);
  }

  Step NewAccount() {
    PersonalAnswer page = m_frontEnd.AskPersonalData();
    if (page.answer == StepAnswer::kCancel) return End(RegistrationEnd::kLeft);
    if (page.answer == StepAnswer::kBack) return To(RegistrationStep::kLogin);
    if (!Checked(RegistrationStep::kNewAccount, CheckPersonalFields(page.person))) return kStay;
    const PersonalData& p = page.person;
    PersonalTexts texts{p.name.c_str(),      p.surname.c_str(), p.company.c_str(), p.mail.c_str(),
                        p.telephone.c_str(), p.country.c_str(), p.countryCode};
    SetPersonalData(m_draft, texts);
    AccountAnswer answer;
    Step otherwise;
    // A refused personal-data check ends as kLoginFailed, as the new user's request does below.
    if (!Ran(RegistrationStep::kNewAccount, AccountFormJob(RequestCheckMailData),
             RegistrationEnd::kLoginFailed, &answer, &otherwise))
      return otherwise;
    // The accepted answer is not kept: only its acceptance moves on to the new user's page.
    return To(RegistrationStep::kNewUser);
  }

  Step NewUser() {
    NewUserAnswer page = m_frontEnd.AskNewUser();
    if (page.answer == StepAnswer::kCancel) return End(RegistrationEnd::kLeft);
    if (page.answer == StepAnswer::kBack) return To(RegistrationStep::kNewAccount);
    const FieldCheck check = CheckNewUserFields(page.user, page.password, page.confirm);
    // The confirmation is wiped right after the check, whether or not it passed.
    WipeString(&page.confirm);
    if (!Checked(RegistrationStep::kNewUser, check)) {
      WipeString(&page.password);
      return kStay;
    }
    SetAccount(m_draft, page.user.c_str(), page.password.c_str());
    WipeString(&page.password);
    AccountAnswer answer;
    Step otherwise;
    if (!Ran(RegistrationStep::kNewUser, AccountFormJob(RequestNewUserAccount),
             RegistrationEnd::kLoginFailed, &answer, &otherwise))
      return otherwise;
    KeepNewUser(m_draft, answer);
    return To(RegistrationStep::kComputer);
  }

  Step Computer() {
    ComputerAnswer page = m_frontEnd.AskComputer();
    if (page.answer == StepAnswer::kCancel) return End(RegistrationEnd::kLeft);
    // Back here returns to the login page, even when the account was just created through the
    // new-account pages.
    if (page.answer == StepAnswer::kBack) return To(RegistrationStep::kLogin);
    // Without its own password, null is checked and null is set, so the page's password and
    // confirmation are not used.
    const FieldCheck check =
        page.ownPassword ? CheckComputerFields(page.name, &page.password, &page.confirm)
                         : CheckComputerFields(page.name, nullptr, nullptr);
    WipeString(&page.confirm);
    if (!Checked(RegistrationStep::kComputer, check)) {
      WipeString(&page.password);
      return kStay;
    }
    m_frontEnd.RegisteringComputer(page.name);
    SetComputerPassword(m_draft, page.ownPassword ? page.password.c_str() : nullptr);
    WipeString(&page.password);
    SetComputerToRegister(m_draft, page.name.c_str());
    // The computer's request uses its own form and request function, so its job is built here
    // instead of by AccountFormJob, in the same way.
    const RequestSite site = SiteOf(m_server, m_waitPeriodMs);
    auto form = std::make_shared<ComputerForm>(TakeComputerForm(m_draft));
    const AccountJob job = [site, form]() {
      AccountAnswer answer = RequestMachineData(site, *form);
      WipeForm(form.get());
      return answer;
    };
    AccountAnswer answer;
    Step otherwise;
    if (!Ran(RegistrationStep::kComputer, job, RegistrationEnd::kRegistrationFailed, &answer,
             &otherwise))
      return otherwise;
    KeepComputer(m_draft, answer);
    // Only an accepted computer registration ends with kRegistered.
    return End(RegistrationEnd::kRegistered);
  }

  RegistrationFrontEnd& m_frontEnd;
  const StampedServer& m_server;
  AccountDraft m_draft;
  unsigned m_waitPeriodMs;
  RequestResult* m_failed;
};

}  // namespace

RegistrationEnd RunRegistrationRoad(RegistrationFrontEnd& frontEnd, const StampedServer& server,
                                    unsigned waitPeriodMs, RegisteredAccount* account,
                                    RequestResult* failed) {
  Conversation conversation(frontEnd, server, waitPeriodMs, failed);
  const RegistrationEnd end = conversation.Run();
  // The account is copied out on every ending, holding whatever the accepted answers kept; it is
  // complete only for kRegistered.
  if (account) *account = conversation.Account();
  return end;
}
