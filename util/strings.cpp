// The string toolkit: x family, 16-bit wide functions, conversions, URLs.
#include "util/strings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void xclrstr(char** p) {
  if (p == nullptr) return;
  // free of null does nothing, so a pointer that is already clear is fine.
  free(*p);
  *p = nullptr;
}

void xclrstrW(char16_t** p) {
  if (p == nullptr) return;
  free(*p);
  *p = nullptr;
}

int xinstr(int start, const char* text, int textLen, const char* pat, int patLen) {
  if (text == nullptr || pat == nullptr || start < 0 || textLen < 0 || patLen < 0)
    return -1;
  // 0 means "measure with strlen", so xinstr(0, "abc", 0, "", 0) measures an empty pattern and
  // matches at 0.
  size_t tl = textLen != 0 ? static_cast<size_t>(textLen) : strlen(text);
  size_t pl = patLen != 0 ? static_cast<size_t>(patLen) : strlen(pat);
  if (pl > tl) return -1;
  size_t s = static_cast<size_t>(start);
  // For "abcabc" and "ca" from start 1, i runs from 1 to 4 and the match at 2 is returned; a start
  // past tl - pl skips the loop and gives -1.
  for (size_t i = s; i + pl <= tl; ++i) {
    // Stops before a position too large for the int result.
    if (i > static_cast<size_t>(INT_MAX)) return -1;
    if (memcmp(text + i, pat, pl) == 0) return static_cast<int>(i);
  }
  return -1;
}

int xinstr(int start, const char* text, const char* pat) {
  return xinstr(start, text, 0, pat, 0);
}

namespace {

// Copies units [first, last] of a text of the given unit type, clipped to the
// text, into a new allocation; null for an empty range. The text is scanned
// only as far as the range needs.
template <typename T>
T* CopyRange(const T* text, int first, int last) {
  if (text == nullptr || last < 0 || last < first) return nullptr;
  size_t from = first < 0 ? 0 : static_cast<size_t>(first);
  size_t to = static_cast<size_t>(last);  // inclusive
  size_t len = 0;
  while (len <= to && text[len] != 0) ++len;  // bounded length
  // An empty text or a first index at or past the end gives null.
  if (len == 0 || from >= len) return nullptr;
  if (to >= len) to = len - 1;
  size_t n = to - from + 1;
  T* copy = static_cast<T*>(malloc((n + 1) * sizeof(T)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text + from, n * sizeof(T));
  copy[n] = 0;
  return copy;
}

template <typename T>
size_t UnitLength(const T* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

template <typename T>
void SubstrTo(T** out, const T* text, int first, int last) {
  if (out == nullptr) return;
  T* copy = CopyRange(text, first, last);
  free(*out);
  *out = copy;
}

template <typename T>
int SubstrToEnd(T** out, const T* text, int first) {
  if (out == nullptr) return 0;
  if (text != nullptr && text == *out) return 0;
  if (text == nullptr) {
    free(*out);
    *out = nullptr;
    return 0;
  }
  size_t len = UnitLength(text);
  // "abc" gives last 2; the empty text gives -1, which CopyRange turns into null; longer texts are
  // capped at INT_MAX.
  int last = len == 0 ? -1 : (len - 1 > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                                     : static_cast<int>(len - 1));
  SubstrTo(out, text, first, last);
  return 0;
}

}  // namespace

void xsubstr(char** out, const char* text, int first, int last) {
  SubstrTo(out, text, first, last);
}

int xsubstr(char** out, const char* text, int first) {
  return SubstrToEnd(out, text, first);
}

void xsubstrW(char16_t** out, const char16_t* text, int first, int last) {
  SubstrTo(out, text, first, last);
}

int xsubstrW(char16_t** out, const char16_t* text, int first) {
  return SubstrToEnd(out, text, first);
}

char* strlwr(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}

size_t xstrlcpy(char* dst, const char* src, size_t size) {
  size_t len = src != nullptr ? strlen(src) : 0;
  if (dst == nullptr || size == 0) return len;
  // size - 1 keeps room for the zero. Example: "hello" with size 4 stores "hel" and returns 5,
  // which is at least size.
  size_t n = len < size - 1 ? len : size - 1;
  // memmove, so src and dst may overlap.
  if (n > 0) memmove(dst, src, n);
  dst[n] = 0;
  return len;
}

size_t xstrlcat(char* dst, const char* src, size_t size) {
  size_t srcLen = src != nullptr ? strlen(src) : 0;
  if (dst == nullptr) return srcLen;
  size_t dstLen = strnlen(dst, size);
  // When dst has no zero within size, nothing is written.
  if (dstLen == size) return size + srcLen;  // dst not terminated within size
  // Example: dst "ab", size 5, src "xyz": room 2, dst becomes "abxy", and the result is 5, so it
  // was cut.
  size_t room = size - dstLen - 1;
  size_t n = srcLen < room ? srcLen : room;
  if (n > 0) memmove(dst + dstLen, src, n);
  dst[dstLen + n] = 0;
  return dstLen + srcLen;
}

size_t wcslen(const char16_t* s) {
  if (s == nullptr) return 0;
  return UnitLength(s);
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  size_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++] != 0);
  return dst;
}

char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n) {
  if (dst == nullptr || src == nullptr) return nullptr;
  char16_t* end = dst + UnitLength(dst);
  size_t i = 0;
  // Units go after dst's current text; dst must have room for them and the zero.
  for (; i < n && src[i] != 0; ++i) end[i] = src[i];
  end[i] = 0;
  return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
  return wcsncat(dst, src, wcslen(src));
}

size_t linux_mbstowcs(char16_t* dst, const char* src, size_t n) {
  if (dst == nullptr || src == nullptr) return n;
  for (size_t i = 0; i < n; ++i) {
    // Sign extension: the byte as a signed char, then its 16-bit pattern.
    dst[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(src[i])));
    if (src[i] == 0) break;
  }
  return n;
}

size_t linux_wcstombs(char* dst, const char16_t* src, size_t n) {
  if (dst == nullptr || src == nullptr) return n;
  for (size_t i = 0; i < n; ++i) {
    // Example: 0xFFE9 becomes 0xE9, which undoes the widening.
    dst[i] = static_cast<char>(src[i] & 0xFF);
    if (dst[i] == 0) break;
  }
  return n;
}

bool xA2W(const char* text, char16_t** out) {
  if (out == nullptr) return false;
  xclrstrW(out);
  if (text == nullptr) return false;
  size_t len = strlen(text);
  if (len == 0) return true;
  // 2 * len + 2 bytes are len + 1 units, so passing len + 1 below also copies the zero.
  char16_t* wide = static_cast<char16_t*>(malloc(2 * len + 2));
  if (wide == nullptr) return false;
  linux_mbstowcs(wide, text, len + 1);
  *out = wide;
  return true;
}

bool xW2A(const char16_t* wide, char** out) {
  if (out == nullptr) return false;
  xclrstr(out);
  if (wide == nullptr) return false;
  // Narrowing stops at the first unit whose low byte is zero.
  size_t len = 0;
  while ((wide[len] & 0xFF) != 0) ++len;
  if (len == 0) return true;
  char* narrow = static_cast<char*>(malloc(len + 1));
  if (narrow == nullptr) return false;
  linux_wcstombs(narrow, wide, len + 1);
  narrow[len] = 0;
  *out = narrow;
  return true;
}

char16_t* xS2W(const char16_t* wide) {
  if (wide == nullptr) return nullptr;
  // The size includes the zero unit, so the memcpy copies it too.
  size_t bytes = 2 * UnitLength(wide) + 2;
  char16_t* copy = static_cast<char16_t*>(malloc(bytes));
  if (copy != nullptr) memcpy(copy, wide, bytes);
  return copy;
}

char16_t* xW2S(const char16_t* wide) { return xS2W(wide); }

bool ParseUrl(const char* url, char** host, char** path, int* port) {
  xclrstr(host);
  xclrstr(path);
  if (port != nullptr) *port = 0;
  if (url == nullptr || host == nullptr || path == nullptr || port == nullptr)
    return false;

  char* copy = strdup(url);
  if (copy == nullptr) return false;
  strlwr(copy);
  const char* rest = copy;
  int p = 80;
  if (strncmp(rest, "http://", 7) == 0) {
    rest += 7;
  } else if (strncmp(rest, "https://", 8) == 0) {
    rest += 8;
    p = 443;
  }

  // The first slash after the scheme splits host from path; the query stays in the path.
  const char* slash = strchr(rest, '/');
  size_t hostLen = slash != nullptr ? static_cast<size_t>(slash - rest) : strlen(rest);
  *path = strdup(slash != nullptr ? slash : "/");

  // The colon is searched only inside the host part, so a colon in the path is not read as a port.
  const char* colon = static_cast<const char*>(memchr(rest, ':', hostLen));
  if (colon != nullptr) {
    // Decimal digits after the colon; anything else gives 0, and numbers
    // beyond the port range are refused rather than wrapped.
    long v = 0;
    const char* d = colon + 1;
    // Accumulation stops once v passes 65535, which keeps v bounded. ":8080" gives 8080, ":8x"
    // gives 8, ":abc" gives 0, and ":99999" stops at 99999 and gives -1.
    while (d < rest + hostLen && *d >= '0' && *d <= '9' && v <= 65535) {
      v = v * 10 + (*d - '0');
      ++d;
    }
    p = v > 65535 ? -1 : static_cast<int>(v);
    hostLen = static_cast<size_t>(colon - rest);
  }
  if (hostLen > 0) {
    *host = static_cast<char*>(malloc(hostLen + 1));
    if (*host != nullptr) {
      memcpy(*host, rest, hostLen);
      (*host)[hostLen] = 0;
    }
  }
  free(copy);
  *port = p < 0 ? 0 : p;
  // A false result may still leave host and path allocated, for example with port 0, so the caller
  // still releases them.
  return *host != nullptr && p > 0 && *path != nullptr;
}
