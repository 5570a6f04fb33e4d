#include "gui/pages_fields.h"

#include <cstring>
#include <memory>

#include "gui/account_request.h"
#include "gui/base_win.h"
#include "gui/wizard_state.h"
#include "road/account_steps.h"
#include "net/download.h"
#include "net/transport_result.h"
#include "util/catalog.h"

const char kMsgIncomplete[] = N_("You must complete all the information requested.");
// The 6 is kMinPasswordChars written out.
const char kMsgPasswordShort[] = N_("Your password must be at least 6 characters long.");
const char kMsgPasswordDiffers[] = N_("The password and confirm password fields must be identical.");
const char kMsgLoginRefused[] = N_("Incorrect username or password.");
// Lower case and without a full stop, as users have always seen it; the
// account page tests compare it.
const char kMsgMailRefused[] = N_("mail data error");
const char kMsgNoAnswer[] = N_("The DIRoverizo server did not answer. Please try again.");

int ReadField(Widget w, std::string& store, const char*& field) {
  char* text = nullptr;
  BaseWin::GetTextWidget(w, text);
  store.assign(text ? text : "");
  if (text) XtFree(text);
  field = store.c_str();
  return static_cast<int>(store.size());
}

std::string MaskOf(const char* buffer) {
  return std::string(buffer ? std::strlen(buffer) : 0, '*');
}

bool Refuse(const char* message) {
  return BaseWin::MessageBox(message);
}

bool RefuseWithServerMessage(const RequestResult& result) {
  // The transport's later results (a server that could not be verified, an
  // error status, an answer too large or too slow) are named as they are.
  const int32_t code = result.Code();
  if (code >= DL_HTTP_STATUS) return Refuse(TransportResultText(code));
  return Refuse(!result.serverMessage.empty() ? result.serverMessage.c_str() : kMsgNoAnswer);
}

bool ServerAccepts(RequestVerdict verdict, const RequestResult& result, const char* refusal) {
  const int32_t code = result.Code();
  switch (verdict) {
    case RequestVerdict::kAccepted:
      return true;
    case RequestVerdict::kRefused:
      // A server that answered with something other than a refusal (an
      // error status, an answer too large, an identity that could not be
      // verified) is named as it is, never as a refused login.
      if (code >= DL_HTTP_STATUS) return Refuse(TransportResultText(code));
      return refusal ? Refuse(refusal) : RefuseWithServerMessage(result);
    case RequestVerdict::kNoAnswer:
      // A server busy or failing says so; silence gets the usual message.
      if (code == DL_SERVER_BUSY) return Refuse(TransportResultText(code));
      return Refuse(kMsgNoAnswer);
    case RequestVerdict::kCancelled:
      break;
  }
  return false;
}

AccountRequest WithAccountForm(AccountAnswer (*send)(const RequestSite&, const AccountForm&)) {
  auto form = std::make_shared<AccountForm>(TakeAccountForm(wizardAccount));
  return [send, form](const RequestSite& site) {
    AccountAnswer answer = send(site, *form);
    WipeForm(form.get());
    return answer;
  };
}

AccountRequest WithComputerForm() {
  auto form = std::make_shared<ComputerForm>(TakeComputerForm(wizardAccount));
  return [form](const RequestSite& site) {
    AccountAnswer answer = RequestMachineData(site, *form);
    WipeForm(form.get());
    return answer;
  };
}

bool FieldsAccepted(FieldCheck check) {
  switch (check) {
    case FieldCheck::kAccepted:
      return true;
    case FieldCheck::kPasswordShort:
      return Refuse(kMsgPasswordShort);
    case FieldCheck::kPasswordDiffers:
      return Refuse(kMsgPasswordDiffers);
    case FieldCheck::kIncomplete:
    case FieldCheck::kTooLong:
      break;
  }
  return Refuse(kMsgIncomplete);
}
