#include "gui/pages_fields.h"

#include <Xm/Text.h>

#include <cstring>

#include "gui/base_win.h"
#include "gui/password_fields.h"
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

std::string FieldText(Widget w) {
  if (w == nullptr) return std::string();
  char* text = nullptr;
  BaseWin::GetTextWidget(w, text);
  std::string out = text ? text : "";
  if (text) XtFree(text);
  return out;
}

std::string MaskOf(const char* buffer) {
  return std::string(buffer ? std::strlen(buffer) : 0, '*');
}

std::string TakePassword(Widget field, int maskKind) {
  char** buffer = PasswordBuffer(maskKind);
  std::string password = buffer && *buffer ? *buffer : "";
  // The field first, while field and buffer are in step (its masking
  // handler follows the change), then whatever the buffer still holds.
  if (field) XmTextSetString(field, const_cast<char*>(""));
  BindPasswordField(maskKind, "");
  return password;
}
