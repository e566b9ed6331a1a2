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
