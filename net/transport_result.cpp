// The table of transport results.
#include "net/transport_result.h"

#include "net/download.h"

namespace {
// One row of the table: a DL_* code, its name for the log and the sentence shown to the user.
struct ResultEntry {
  int code;
  const char* name;
  const char* text;
};

// Rows are searched from the top, so if a code appeared twice only its first row would be used;
// otherwise the order of rows has no effect.
const ResultEntry kResults[] = {
    {DL_OK, "DL_OK", "The server answered."},
    {DL_NOCONNECT, "DL_NOCONNECT",
     "The server could not be reached: its address is unknown or it refused the connection."},
    {DL_TIMEOUT, "DL_TIMEOUT", "The server stopped answering."},
    {DL_BROKEN, "DL_BROKEN", "The connection to the server broke off before the answer was complete."},
    {DL_EMPTY, "DL_EMPTY", "The server closed the connection without answering."},
    {DL_NOMEMORY, "DL_NOMEMORY", "There was not enough memory for the server's answer."},
    {DL_WRITEFAILED, "DL_WRITEFAILED", "The downloaded file could not be written to the disk."},
    {DL_HTTP_STATUS, "DL_HTTP_STATUS", "The server reported an error instead of answering."},
    {DL_TOO_LARGE, "DL_TOO_LARGE", "The server's answer is larger than allowed."},
    {DL_DEADLINE, "DL_DEADLINE", "The server took too long to answer."},
    {DL_TOO_SLOW, "DL_TOO_SLOW", "The download from the server was too slow and was stopped."},
    {DL_CONNECT_TIMEOUT, "DL_CONNECT_TIMEOUT", "The server did not answer the connection in time."},
    {DL_DIGEST_MISMATCH, "DL_DIGEST_MISMATCH",
     "package digest mismatch: the downloaded package is not the one the server published."},
    {DL_TLS_FAILED, "DL_TLS_FAILED", "A secure connection to the server could not be set up."},
    {DL_UNTRUSTED, "DL_UNTRUSTED",
     "The server's identity could not be verified; nothing was sent to it."},
    {DL_NO_CA_STORE, "DL_NO_CA_STORE",
     "The server's identity could not be verified: no certificate store was found on this "
     "computer."},
    {DL_SERVER_BUSY, "DL_SERVER_BUSY",
     "The server is busy or failing at the moment; please try again later."},
    {DL_PROXY_REFUSED, "DL_PROXY_REFUSED",
     "The proxy server could not be reached or refused to pass the request on."},
    {DL_BAD_ANSWER, "DL_BAD_ANSWER",
     "The server's answer could not be read: its stated length is malformed or repeated."},
};

// A linear scan over the rows; null when the code has no row, which both callers turn into their
// fallback texts.
const ResultEntry* Find(int result) {
  for (const auto& entry : kResults)
    if (entry.code == result) return &entry;
  return nullptr;
}
}  // namespace

const char* TransportResultName(int result) {
  const ResultEntry* entry = Find(result);
  // Any code without a row gets "DL_UNKNOWN"; every returned pointer refers to a string literal,
  // so it stays valid for the whole run.
  return entry != nullptr ? entry->name : "DL_UNKNOWN";
}

const char* TransportResultText(int result) {
  const ResultEntry* entry = Find(result);
  // Without a row the general sentence is returned; like the names, every text is a string literal
  // that the caller must not free.
  return entry != nullptr ? entry->text : "The connection to the server failed.";
}
