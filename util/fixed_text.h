// Texts joined at compile time: FixedText<N> holds N chars, its terminating
// zero included, and Join puts several of them one after the other. The
// installation's names (util/installation_layout.h) and the files the init
// systems read are made this way, so that each name is spelled once and the
// paths and files that name it are still constants. Nothing here allocates;
// a FixedText is a value, usable from any thread.
#pragma once

#include <cstddef>

template <std::size_t N>
struct FixedText {
  char chars[N];
  constexpr const char* c_str() const { return chars; }
  static constexpr std::size_t size() { return N - 1; }
};

// The literal `text` as a FixedText.
template <std::size_t N>
constexpr FixedText<N> Text(const char (&text)[N]) {
  FixedText<N> out{};
  for (std::size_t i = 0; i < N; ++i) out.chars[i] = text[i];
  return out;
}

// `parts` one after the other, with one terminating zero.
template <std::size_t... N>
constexpr FixedText<(N + ... + 1) - sizeof...(N)> Join(const FixedText<N>&... parts) {
  FixedText<(N + ... + 1) - sizeof...(N)> out{};
  std::size_t at = 0;
  const char* texts[] = {parts.chars...};
  const std::size_t sizes[] = {(N - 1)...};
  for (std::size_t p = 0; p < sizeof...(N); ++p)
    for (std::size_t i = 0; i < sizes[p]; ++i) out.chars[at++] = texts[p][i];
  out.chars[at] = '\0';
  return out;
}
