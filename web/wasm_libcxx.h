// What the wasm preset's C++ library lacks, for the sources it compiles:
// Debian's emscripten 3.1.6 ships a libc++ without std::bit_cast and without
// the floating-point std::from_chars and std::to_chars (declared deleted).
// Included before every source of that build only; the native builds use
// their own library's.
//
// from_chars of a float or double is the C library's strtof or strtod
// (musl's, correctly rounded from the exact decimal, as from_chars is), with
// from_chars' result: an infinity or a zero from nonzero digits is out of
// range, the value left as it was. to_chars of a float or double without a
// precision gives its shortest decimal that reads back as it, in scientific
// form: the correctly rounded texts of 1 to 9 (17) digits, the first that
// reads back (the format asked for is not looked at: the sources ask for
// scientific, or read the text back). With a precision it is printf's %.*f
// or %.*e, by which the standard defines it.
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

template <class T>
T read(const char* text, char** end) {
  if constexpr (sizeof(T) == sizeof(float)) {
    return std::strtof(text, end);
  } else {
    return std::strtod(text, end);
  }
}

template <class T>
std::from_chars_result from_chars(const char* first, const char* last, T& value) {
  char room[1024];
  if (!c_text(first, last, room, sizeof room)) return {first, std::errc::invalid_argument};
  char* end = nullptr;
  const T got = read<T>(room, &end);
  if (end == room) return {first, std::errc::invalid_argument};
  const char* ptr = first + (end - room);
  if (std::isinf(got) || (got == 0 && nonzero_digits(room))) return {ptr, std::errc::result_out_of_range};
  value = got;
  return {ptr, std::errc{}};
}

inline std::to_chars_result copied(char* first, char* last, const char* text, int n) {
  if (n < 0 || n > last - first) return {last, std::errc::value_too_large};
  std::memcpy(first, text, static_cast<std::size_t>(n));
  return {first + n, std::errc{}};
}

// The shortest scientific text of value that reads back as it.
template <class T>
std::to_chars_result shortest(char* first, char* last, T value) {
  char room[64];
  int n = 0;
  for (int digits = 1; digits <= (sizeof(T) == sizeof(float) ? 9 : 17); ++digits) {
    n = std::snprintf(room, sizeof room, "%.*e", digits - 1, static_cast<double>(value));
    if (read<T>(room, nullptr) == value) break;
  }
  return copied(first, last, room, n);
}

}  // namespace loamcalc_wasm_charconv

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return loamcalc_wasm_charconv::from_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return loamcalc_wasm_charconv::from_chars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
  return loamcalc_wasm_charconv::shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
  return loamcalc_wasm_charconv::shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format) {
  return loamcalc_wasm_charconv::shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format) {
  return loamcalc_wasm_charconv::shortest(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
  char room[400];
  const int n =
      std::snprintf(room, sizeof room, format == chars_format::fixed ? "%.*f" : "%.*e", precision, value);
  return loamcalc_wasm_charconv::copied(first, last, room, n < static_cast<int>(sizeof room) ? n : -1);
}

}  // namespace std
#endif
