// Batch files of many records of every kind the batch meets, for the tests
// that compare the records read ahead with records read one at a time.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

// A file of many records of every kind the batch meets, written twice: as
// plain lines, the batch's common form, and with each plain line's first
// value given a repeat count of 1 ("1*40"), which gives the same values but
// makes every line one the free-format reader takes alone. Lines of other
// forms (nulls, a record over two lines) are the same in both.
struct TwoForms {
  std::string plain;
  std::string one_at_a_time;
};

// count records, the one at overflow_at (if any) one whose exponential
// overflows; seeded, so the same every time.
inline TwoForms records_of_every_kind(int count, int overflow_at = -1) {
  std::uint32_t state = 20270102;
  const auto next = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  // lo to hi hundredths (or tenths, or units) as a decimal of that many places.
  const auto number = [&](std::uint32_t lo, std::uint32_t hi, int decimals) {
    const std::uint32_t v = lo + next(hi - lo + 1);
    if (decimals == 0) return std::to_string(v);
    const std::uint32_t scale = decimals == 1 ? 10 : 100;
    std::string fraction = std::to_string(v % scale);
    if (decimals == 2 && fraction.size() == 1) fraction = "0" + fraction;
    return std::to_string(v / scale) + "." + fraction;
  };
  static const char* const kSeparators[] = {" ", "  ", "\t", ",", " , ", "\t "};
  static const char* const kFixed[] = {"0 20 1.4 0 1",   "40 0 1.4 0 1",          "70 40 1.4 0 1",
                                       "40 20 2.7 0 1",  "30 30 2.64 0 0",        "40 20 1.4 100 0",
                                       "-10 20 1.3 0 0", "99.9 0.1 1.0 39.9 3.99"};
  static const char* const kOtherForms[] = {",20,1.4,0,1\n", "40 20\n1.4 0 1\n", ",,,,,\n", "30 /\n",
                                            "2*50 1.4 0 1\n"};
  TwoForms forms;
  for (int i = 0; i < count; ++i) {
    if (i == overflow_at) {
      forms.plain += "6760 -6700 1.3 0 1\n";
      forms.one_at_a_time += "1*6760 -6700 1.3 0 1\n";
      continue;
    }
    const std::uint32_t kind = next(100);
    if (kind < 3) {
      const std::string line = kOtherForms[next(std::size(kOtherForms))];
      forms.plain += line;
      forms.one_at_a_time += line;
      continue;
    }
    std::vector<std::string> values;
    if (kind < 15) {
      std::string fixed = kFixed[next(std::size(kFixed))];
      for (std::size_t at; (at = fixed.find(' ')) != std::string::npos; fixed.erase(0, at + 1))
        values.push_back(fixed.substr(0, at));
      values.push_back(fixed);
    } else {
      const std::uint32_t sand = 50 + next(850);
      values = {number(sand, sand, 1), number(50, 1000 - sand, 1), number(100, 180, 2), number(0, 40, 0),
                number(0, 400, 2)};
    }
    const std::string lead = next(4) == 0 ? "  " : "";
    const std::string end = next(3) == 0 ? "\r\n" : "\n";
    std::string rest;
    for (std::size_t v = 1; v < values.size(); ++v)
      rest += kSeparators[next(std::size(kSeparators))] + values[v];
    forms.plain += lead + values[0] + rest + end;
    forms.one_at_a_time += lead + "1*" + values[0] + rest + end;
  }
  return forms;
}

}  // namespace e2e
