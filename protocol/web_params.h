// WebParams: the reader of a decrypted server answer.
//
// An answer is a text of lines "#" NAME "=" VALUE CR LF. The reader keeps its
// own heap copy of the text (released on reload and on destruction) and hands
// out values as newly allocated texts that the caller releases with free.
// Names are compared byte for byte, and the leading "#" is part of the search,
// so a name never matches the tail of a longer one (ID does not find USRID).
// A value ends at the first CR after its "="; a line without one is not
// found. Values cannot contain CR; there is no escaping.
#pragma once

#include <cstdint>

struct WebParams {
 public:
  // Longest name GetStringValue looks up.
  enum : unsigned { kMaxNameLength = 252 };

  WebParams();
  ~WebParams();
  WebParams(const WebParams&) = delete;
  WebParams& operator=(const WebParams&) = delete;

  // Releases any previous copy and takes a copy of text (a null text loads
  // the empty text). Always true.
  bool LoadParamsFromBuffer(const char* text);
  // The value of the first "#name=" line, as a newly allocated text (empty
  // for an empty value), or null: no text loaded, a null or too long name,
  // the name missing, or no CR after it.
  char* GetStringValue(const char* name) const;

 private:
  char* m_text;
  uint32_t m_length;
};
