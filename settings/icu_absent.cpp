// The ICU character converters as the shipped installer file has them: none.
//
// libxml2, the settings file's reader and writer, is built against ICU,
// which it asks for a converter only for a character encoding it does not
// handle itself (and only after the C library's iconv, which the static file
// cannot load either). The settings file is UTF-8, which libxml2 reads and
// writes on its own, so the installer never needs a converter. These are the
// five ICU calls and the two stop callbacks that libxml2 names; linking them instead of Debian's
// libicuuc.a (about 0.25 MB of code) and libicudata.a (31 MB of tables)
// leaves every other encoding reported as unsupported, the way libxml2
// reports an encoding that ICU does not know: ucnv_open fails with
// U_FILE_ACCESS_ERROR and null, so no converter ever exists and the other
// calls only keep their contract for a converter that never comes.
//
// Linked only into the release file (cmake/release.cmake). The names are
// ICU's own (the header gives them the version suffix libxml2 was built
// with).
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace {

// Setting a conversion callback: there is no old one to report, and the new
// one is refused.
template <typename Callback>
void RefuseCallback(Callback* oldAction, const void** oldContext, UErrorCode* err) {
  if (oldAction) *oldAction = nullptr;
  if (oldContext) *oldContext = nullptr;
  if (err && U_SUCCESS(*err)) *err = U_ILLEGAL_ARGUMENT_ERROR;
}

}  // namespace

extern "C" {

UConverter* ucnv_open(const char* /*converterName*/, UErrorCode* err) {
  if (err && U_SUCCESS(*err)) *err = U_FILE_ACCESS_ERROR;
  return nullptr;
}

void ucnv_close(UConverter* /*converter*/) {}

void ucnv_setToUCallBack(UConverter* /*converter*/, UConverterToUCallback /*newAction*/,
                         const void* /*newContext*/, UConverterToUCallback* oldAction,
                         const void** oldContext, UErrorCode* err) {
  RefuseCallback(oldAction, oldContext, err);
}

void ucnv_setFromUCallBack(UConverter* /*converter*/, UConverterFromUCallback /*newAction*/,
                           const void* /*newContext*/, UConverterFromUCallback* oldAction,
                           const void** oldContext, UErrorCode* err) {
  RefuseCallback(oldAction, oldContext, err);
}

void ucnv_convertEx(UConverter* /*targetCnv*/, UConverter* /*sourceCnv*/, char** /*target*/,
                    const char* /*targetLimit*/, const char** /*source*/,
                    const char* /*sourceLimit*/, UChar* /*pivotStart*/, UChar** /*pivotSource*/,
                    UChar** /*pivotTarget*/, const UChar* /*pivotLimit*/, UBool /*reset*/,
                    UBool /*flush*/, UErrorCode* err) {
  if (err && U_SUCCESS(*err)) *err = U_ILLEGAL_ARGUMENT_ERROR;
}

// The callbacks that stop a conversion at the first character the converter
// cannot take: they leave the error code as the converter set it.
void UCNV_FROM_U_CALLBACK_STOP(const void* /*context*/, UConverterFromUnicodeArgs* /*fromUArgs*/,
                               const UChar* /*codeUnits*/, int32_t /*length*/,
                               UChar32 /*codePoint*/, UConverterCallbackReason /*reason*/,
                               UErrorCode* /*err*/) {}

void UCNV_TO_U_CALLBACK_STOP(const void* /*context*/, UConverterToUnicodeArgs* /*toUArgs*/,
                             const char* /*codeUnits*/, int32_t /*length*/,
                             UConverterCallbackReason /*reason*/, UErrorCode* /*err*/) {}

}  // extern "C"
