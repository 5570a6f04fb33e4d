// The registration conversation (RunRegistrationRoad): the login of an
// existing account, or the new account (personal data, then the new user),
// then this computer's registration, asked page by page of a
// RegistrationFrontEnd (road/registration_front_end.h). The road owns the
// order: Back on the new account returns to the login, on the new user to
// the new account, on the computer's page to the login; Back on the login
// ends the conversation with kBack, and the caller shows the page before it
// (RunConversation, road/install_road.h: the license). Each page's values
// are checked (road/field_checks.h) before its request; a refusal is shown
// (ShowFieldProblem) and the page asked again. Each request is built here
// (road/account_steps.h) and handed to the front end's RunRequest; a
// refused request is shown (ShowRefusal), which decides whether the page is
// asked again. An accepted answer is kept (Keep...) on the caller's thread,
// in the conversation's own draft, whose RegisteredAccount
// (state/registered_account.h) is handed back to the caller. After a
// Cancel, or a request cancelled while it ran, nothing more is sent.
//
// Runs on the caller's thread.
#pragma once

#include "protocol/request.h"
#include "road/install_front_end.h"  // RegistrationEnd
#include "road/registration_front_end.h"
#include "state/params.h"
#include "state/registered_account.h"

// The conversation with `frontEnd`, whose requests go to `server`;
// waitPeriodMs: each request's wait for data (0: the transport's default).
// *account (may be null) receives what the accepted answers kept (complete
// for kRegistered). For kLoginFailed (the login or the new account
// refused) and kRegistrationFailed, *failed (may be null) receives the
// refused request's result.
RegistrationEnd RunRegistrationRoad(RegistrationFrontEnd& frontEnd, const StampedServer& server,
                                    unsigned waitPeriodMs, RegisteredAccount* account = nullptr,
                                    RequestResult* failed = nullptr);
