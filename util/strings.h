// String toolkit of the installer: narrow texts (zero-terminated bytes) and
// wide texts (zero-terminated 16-bit units, char16_t).
//
// Ownership: every function with a char** / char16_t** out-parameter first
// releases what the out-parameter holds (as xclrstr / xclrstrW do) and then
// stores a newly malloc'ed text or null. An empty result is null, never an
// allocated empty text. Out-parameters must be initialised to null before
// their first use; the caller releases results with xclrstr / xclrstrW.
//
// Null inputs are accepted everywhere and never dereferenced.
//
// Widening sign-extends every byte (0x80..0xFF become 0xFF80..0xFFFF),
// narrowing keeps the low byte of every unit: no character set is involved,
// and narrow -> wide -> narrow restores every byte.
#pragma once

#include <cstddef>

// Releases *p (if not null) and sets it to null. A null p is ignored.
void xclrstr(char** p);
void xclrstrW(char16_t** p);

// First index at or after `start` where the pattern occurs in the text, or -1.
// A length of 0 means the text's (pattern's) own length. Candidate positions
// run from start up to textLen - patLen inclusive. Null text or pattern, or a
// negative start, give -1.
int xinstr(int start, const char* text, int textLen, const char* pat, int patLen);
int xinstr(int start, const char* text, const char* pat);

// Copy of text[first..last] (inclusive). The range is clipped to the text
// (first below 0 counts as 0, last beyond the end as the last byte); null when
// text is null or the clipped range is empty. text may be the pointer held in
// *out: the copy is made before the old text is released.
void xsubstr(char** out, const char* text, int first, int last);
// Copy from `first` to the end. If text is the very pointer held in *out,
// nothing happens. Returns 0.
int xsubstr(char** out, const char* text, int first);
// The same on 16-bit units.
void xsubstrW(char16_t** out, const char16_t* text, int first, int last);
int xsubstrW(char16_t** out, const char16_t* text, int first);

// ASCII lower-casing in place (A..Z only); returns text (null for null).
char* strlwr(char* text);

// Bounded copy: copies at most size-1 bytes of src into dst and always
// terminates when size > 0; a null src gives the empty text. Returns the
// length of src (0 for null), so a result >= size means the copy was cut.
size_t xstrlcpy(char* dst, const char* src, size_t size);
// Bounded append: appends to the text in dst so that the whole stays within
// size bytes, terminated. Returns the length the whole would have had
// (strnlen(dst, size) + strlen(src)); a result >= size means it was cut.
size_t xstrlcat(char* dst, const char* src, size_t size);

template <size_t N>
inline size_t xstrlcpy(char (&dst)[N], const char* src) {
  return xstrlcpy(static_cast<char*>(dst), src, N);
}
template <size_t N>
inline size_t xstrlcat(char (&dst)[N], const char* src) {
  return xstrlcat(static_cast<char*>(dst), src, N);
}

// 16-bit wide-text functions (overloads on char16_t; the C library's wchar_t
// versions are untouched).
// Units before the zero unit; 0 for null.
size_t wcslen(const char16_t* s);
// Copies src through its zero unit; returns dst, or null (copying nothing)
// when either pointer is null.
char16_t* wcscpy(char16_t* dst, const char16_t* src);
// Appends at most min(n, wcslen(src)) units of src and a zero unit; returns
// dst, or null (changing nothing) when either pointer is null.
char16_t* wcsncat(char16_t* dst, const char16_t* src, size_t n);
// wcsncat(dst, src, wcslen(src)).
char16_t* wcscat(char16_t* dst, const char16_t* src);

// Widens src byte by byte, sign-extended, including its terminating zero,
// into dst. n is the capacity of dst in units: at most n units are written
// (so the result is unterminated when src has n or more bytes). Returns n.
size_t linux_mbstowcs(char16_t* dst, const char* src, size_t n);
// Narrows src unit by unit to the low byte and stops after writing the first
// zero byte; at most n bytes are written. Returns n.
size_t linux_wcstombs(char* dst, const char16_t* src, size_t n);

// Allocated wide copy of a narrow text (units as linux_mbstowcs gives them).
// Null text: false and *out null. Empty text: true and *out null.
bool xA2W(const char* text, char16_t** out);
// Allocated narrow copy of a wide text: the low byte of each unit, up to the
// first unit whose low byte is zero (so a unit such as U+0100 ends the text).
// Null text: false and *out null. Empty text: true and *out null.
bool xW2A(const char16_t* wide, char** out);
// Allocated copy of a wide text (2 x length + 2 bytes, also for the empty
// text); null for null. The caller frees it (xclrstrW).
char16_t* xS2W(const char16_t* wide);
char16_t* xW2S(const char16_t* wide);

// Splits a URL into lower-cased host and path (path includes the query) and
// the port: "http://" gives 80, "https://" 443, no scheme 80, a ":<number>"
// after the host overrides it. A URL without a path gives the path "/".
// True when the host is not empty, the port is within 1..65535 and the path
// is set. host and path follow the ownership rule; *port is set to 0 first.
bool ParseUrl(const char* url, char** host, char** path, int* port);
