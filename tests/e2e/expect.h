// What the built binary writes, as the tests expect it: the fixed console
// texts, and a check of a diagnostic followed by its call-stack table.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

namespace e2e {

inline const std::string kBanner =
    " Test new algorithm for soil water limits and Ksat. From: (1) a journal paper\r\n"
    " of 1999 that estimates the drained upper and lower limits of soil water from\r\n"
    " texture, bulk density, coarse fragments and organic carbon; and (2) a Ksat\r\n"
    " method based on the drained upper limit and porosity, then still in review.\r\n"
    " Both methods are combined in this calculator. Version 20 nov 2000.\r\n";
inline const std::string kModeQuestion = "\r\n Do you want to run interactive mode? (y/n)";
inline const std::string kSamplePrompt =
    "\r\n Enter sand%, clay%, BD(Mg/m3), CF%, OC% separated by spaces: \r\n";
inline const std::string kAnotherQuestion = "\r\n Try another combination? (y/n)";
inline const std::string kFileInstructions =
    "\r\n Supply file with 5 columns, in free format: sand%, clay%, BD(Mg/m3), CF%, OC%.\r\n"
    " Enter input filename up to 12 characters: ";
inline const std::string kFinalNotice = " Your output file is loamcalc.out\r\n";
inline const std::string kHeaderLine = " sand clay   bd    cf    oc   dul    ll  pesw Ksat\r\n";

// The console of a batch run up to the open file-name prompt.
inline const std::string kBatchStart = kBanner + kModeQuestion + kFileInstructions;

// The diagnostic line of a severe condition, its unit and file filled in.
inline std::string severe(int number, int unit, std::string_view file) {
  struct Text {
    int number;
    const char* text;
  };
  static constexpr Text texts[] = {
      {9, "permission to access file denied"},
      {24, "end-of-file during read"},
      {29, "file not found"},
      {30, "open failure"},
      {38, "error during write"},
      {39, "error during read"},
      {42, "no such device"},
      {43, "file name specification error"},
      {47, "write to READONLY file"},
      {59, "list-directed I/O syntax error"},
      {64, "input conversion error"},
  };
  std::string text = "Message not found";
  for (const Text& t : texts)
    if (t.number == number) text = t.text;
  return "loamcalc: severe (" + std::to_string(number) + "): " + text + ", unit " + std::to_string(unit) +
         ", file " + std::string(file) + "\r\n";
}

// The math diagnostic of the exponential's overflow, before its table.
inline const std::string kExpOverflow = "\r\nrun-time error M6203: MATH\r\n- exp: OVERFLOW error\r\n";

// The diagnostic of a console event: no table follows it.
inline std::string console_event(std::string_view word) {
  return "loamcalc: error (200): program aborting due to " + std::string(word) + " event\r\n";
}

// The results line and question for a sample, as the console shows them.
inline std::string results(std::string_view dul, std::string_view ll, std::string_view pesw,
                           std::string_view ksat) {
  return " DUL = " + std::string(dul) + " LL = " + std::string(ll) + " PESW = " + std::string(pesw) +
         " m3/m3 Ksat = " + std::string(ksat) + " cm/d" + kAnotherQuestion;
}

// The call-stack table: its header and 1 to 20 rows of the table's shape.
inline ::testing::AssertionResult is_stack_table(std::string_view text) {
  const std::string header =
      "Image              PC        Routine            Line        Source             \r\n";
  if (text.substr(0, header.size()) != header)
    return ::testing::AssertionFailure() << "no table header in: " << text;
  std::string rest(text.substr(header.size()));
  static const std::regex row("[^\r\n]{17}  [0-9A-F]{8}  Unknown {15}Unknown  Unknown\r\n");
  int rows = 0;
  for (std::smatch m; std::regex_search(rest, m, row, std::regex_constants::match_continuous);
       rest = m.suffix()) {
    ++rows;
  }
  if (!rest.empty()) return ::testing::AssertionFailure() << "not a table row: " << rest;
  if (rows < 1 || rows > 20) return ::testing::AssertionFailure() << rows << " rows";
  return ::testing::AssertionSuccess();
}

// Standard error holds exactly this diagnostic line (and description line
// before it, if any), then the call-stack table.
inline ::testing::AssertionResult is_severe_diagnostic(std::string_view err, std::string_view lines) {
  if (err.substr(0, lines.size()) != lines)
    return ::testing::AssertionFailure() << "standard error was: " << err;
  return is_stack_table(err.substr(lines.size()));
}

}  // namespace e2e
