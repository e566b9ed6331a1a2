// What the wasm preset's C++ library lacks, for the sources it compiles:
// Debian's emscripten 3.1.6 ships a libc++ without std::bit_cast and without
// the floating-point std::from_chars and std::to_chars (declared deleted).
// Included before every source of that build only; the native builds use
// their own library's.
//
// from_chars of a float is the C library's strtof (musl's, correctly rounded
// from the exact decimal, as from_chars is), with from_chars' result: an
// infinity or a zero from nonzero digits is out of range, the value left
// as it was. to_chars of a float gives its shortest decimal that reads back
// as it: the correctly rounded texts of 1 to 9 digits, the first that reads
// back. from_chars of a double is strtod.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if defined(__EMSCRIPTEN__)
namespace loamcalc_wasm_charconv {

// The characters [first, last) as a C string in `room`, or false when too long.
inline bool c_text(const char* first, const char* last, char* room, std::size_t size) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n + 1 > size) return false;
  std::memcpy(room, first, n);
  room[n] = '\0';
  return true;
}

inline bool nonzero_digits(const char* text) {
  for (const char* p = text; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '1' && *p <= '9') return true;
  }
  return false;
}

}  // namespace loamcalc_wasm_charconv

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  char room[1024];
  if (!loamcalc_wasm_charconv::c_text(first, last, room, sizeof room)) return {first, errc::invalid_argument};
  char* end = nullptr;
  const float read = std::strtof(room, &end);
  if (end == room) return {first, errc::invalid_argument};
  const char* ptr = first + (end - room);
  if (std::isinf(read) || (read == 0 && loamcalc_wasm_charconv::nonzero_digits(room)))
    return {ptr, errc::result_out_of_range};
  value = read;
  return {ptr, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  char room[1024];
  if (!loamcalc_wasm_charconv::c_text(first, last, room, sizeof room)) return {first, errc::invalid_argument};
  char* end = nullptr;
  const double read = std::strtod(room, &end);
  if (end == room) return {first, errc::invalid_argument};
  const char* ptr = first + (end - room);
  if (std::isinf(read) || (read == 0 && loamcalc_wasm_charconv::nonzero_digits(room)))
    return {ptr, errc::result_out_of_range};
  value = read;
  return {ptr, errc{}};
}

inline to_chars_result to_chars(char* first, char* last, float value) {
  char room[64];
  int n = 0;
  for (int digits = 1; digits <= 9; ++digits) {
    n = std::snprintf(room, sizeof room, "%.*e", digits - 1, static_cast<double>(value));
    if (std::strtof(room, nullptr) == value) break;
  }
  if (n < 0 || n > last - first) return {last, errc::value_too_large};
  std::memcpy(first, room, static_cast<std::size_t>(n));
  return {first + n, errc{}};
}

}  // namespace std
#endif
