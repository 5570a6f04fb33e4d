// The installer's window front end of the installation road
// (road/install_front_end.h): each operation shows one page of the wizard
// and hands back how the user left it with the values typed; the road
// orders the pages, checks their values and runs the account requests. The
// previous-version page, whose choice goes back to the road as a value;
// the welcome, the license, the registration's pages (gui/
// registration_pages.h: login, new account, new user, Settings) with their
// alerts and the busy look of their requests, and the Finish page; the
// outcome page over the deployment (gui/outcome_page.h) and the alerts of
// a road that ends before the wizard.
//
// The pages keep what was typed for the whole run (this object's fields and
// the pages' own storage); a password is handed over once, and neither the
// page nor this object keeps it afterwards.
//
// Runs on the user-interface thread; argv must outlive the object.
#pragma once

#include "gui/registration_pages.h"
#include "road/install_front_end.h"

class WizardFrontEnd : public InstallFrontEnd {
 public:
  WizardFrontEnd(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

  // Keeps the proxy the package will come through, for the outcome page.
  void Prepared(const StampedServer& server) override;
  // The previous-version page: Next replaces the earlier installation once
  // registered, Cancel keeps it (the road ends).
  EarlierChoice ChooseForEarlierInstallation() override;
  // Welcome (Next, Cancel) and License Agreement (Back, Next once
  // accepted, Cancel).
  StepAnswer AskWelcome() override;
  StepAnswer AskLicense() override;
  // The registration's pages, one each; a page asked again right after its
  // Next (a refusal) goes on where the user left it.
  CredentialsAnswer AskCredentials() override;
  PersonalAnswer AskPersonalData() override;
  NewUserAnswer AskNewUser() override;
  ComputerAnswer AskComputer() override;
  // The alert of a refused value over the page that is asked again.
  void ShowFieldProblem(RegistrationStep step, FieldCheck check) override;
  // The server's refusal, or that it did not answer, in an alert over the
  // page; the page is asked again (kNext).
  StepAnswer ShowRefusal(RegistrationStep step, const RequestResult& result) override;
  // The request on a thread of its own while the page shows that the server
  // is contacted (gui/busy_page.h); Cancel or the window's close abandons it
  // (cancelled). Without a window, on this thread.
  RequestRun RunRequest(const AccountJob& job) override;
  // The Finish page: Finish (kNext), or the window closed (kCancel).
  StepAnswer AskFinish() override;
  // The outcome page over the deployment's thread.
  DeployReport Deploy(BackgroundDeployment::Job job, unsigned waitPeriodMs) override;
  // The alerts of a road that ended before the wizard (no server address,
  // no init system, a read-only place); the road's end in the log.
  void Finished(const InstallOutcome& outcome) override;

 private:
  // The toolkit and the wizard's start (StartWizardWindow), once, before
  // the first page; the host name is offered as the computer's name.
  void StartWindow();
  // A page of the registration's own, before it is shown: the window up,
  // and what it was left with mapped to the road's answer.
  StepAnswer AnswerOf(int code, int backCode);

  int m_argc;
  char** m_argv;
  bool m_started = false;
  bool m_licenseAccepted = false;
  RegistrationPages m_pages;
  LoginFields m_login;
  NewUserFields m_newUser;
  ComputerFields m_computer;
  ProxyEndpoint m_packageProxy;  // the outcome page names it (Prepared)
};
