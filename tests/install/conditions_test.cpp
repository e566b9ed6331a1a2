// The tables of conditions that users read, in the manual's page of messages
// (docs/calculator/messages.md) and in loamcalc.1, are the catalogue's
// (textio/catalogue.h): each row's number, message and exit status, no row
// more and none less. The catalogue's documented conditions, each console
// event with its word and status, and the math diagnostic make the expected
// rows; the "When" texts are the documents' own. The two tables of
// loamcalc.out's columns, the manual's page of output fields and the manual
// page's, say the same cell for cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "estimate/checked_math.h"
#include "textio/catalogue.h"
#include "textio/diagnostics.h"

namespace loamcalc {
namespace {

struct Row {
  std::string number;  // "29", "200", "M6203"
  std::string message;
  std::uint32_t status = 0;
  auto operator<=>(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.number << " | " << row.message << " | " << row.status;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The math diagnostic's lines after its empty first line.
std::vector<std::string> math_lines() {
  Composition out;
  constexpr MathErrorKind kKind = MathErrorKind::overflow;
  compose_math_error(out, "exp", static_cast<int>(kKind), math_error_word(kKind));
  std::vector<std::string> lines;
  std::string text(out.view());
  for (std::size_t at = 0; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2)) {
    if (at > 0) lines.push_back(text.substr(0, at));
  }
  return lines;
}

std::string filled(std::string_view text, std::string_view insert) {
  std::string out(text);
  out.replace(out.find("%s"), 2, insert);
  return out;
}

// The rows the catalogue makes; the math row's message in the form given.
std::vector<Row> expected_rows(const std::string& math_message) {
  std::vector<Row> rows;
  for (const CatalogueEntry& entry : kCatalogue) {
    if (!entry.documented) continue;
    const std::string number = std::to_string(number_of(entry.value));
    if (entry.value == kConsoleEvent) {
      for (const EventEnding& ending : kEventEndings) {
        rows.push_back({number, filled(entry.text, ending.word), ending.status});
      }
      continue;
    }
    // The process keeps the low 8 bits of the condition value.
    rows.push_back({number, std::string(condition_words(entry.value)), entry.value & 0xFFu});
  }
  const std::string m_number = std::regex_replace(math_lines().at(0), std::regex(R"(^.* (M\d+):.*$)"), "$1");
  rows.push_back({m_number, math_message, kMathFailureStatus});
  std::sort(rows.begin(), rows.end());
  return rows;
}

void expect_same_rows(std::vector<Row> documented, const std::vector<Row>& expected, const char* where) {
  std::sort(documented.begin(), documented.end());
  std::vector<Row> missing, extra;
  std::set_difference(expected.begin(), expected.end(), documented.begin(), documented.end(),
                      std::back_inserter(missing));
  std::set_difference(documented.begin(), documented.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  for (const Row& row : missing) ADD_FAILURE() << where << " lacks the row " << row;
  for (const Row& row : extra) ADD_FAILURE() << where << " has a row the catalogue does not: " << row;
  EXPECT_FALSE(documented.empty()) << where << ": no table of conditions found";
}

std::string trimmed(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(' ');
  const std::size_t end = s.find_last_not_of(' ');
  return begin == std::string::npos ? "" : s.substr(begin, end + 1 - begin);
}

// "| Number | Message | When | Exit status |" on the page of messages.
std::vector<Row> page_rows() {
  std::istringstream lines(read_file(LOAMCALC_MESSAGES_PAGE));
  std::vector<Row> rows;
  const std::regex row(R"(^\|([^|]*)\|([^|]*)\|[^|]*\|([^|]*)\|$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row) || trimmed(m[1]) == "Number" || trimmed(m[1]).starts_with("---")) {
      continue;
    }
    rows.push_back({trimmed(m[1]), trimmed(m[2]), static_cast<std::uint32_t>(std::stoul(trimmed(m[3])))});
  }
  return rows;
}

std::string unescaped_roff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// The page's DIAGNOSTICS section up to the next section.
std::string manual_section(const std::string& name) {
  const std::string page = read_file(LOAMCALC_MANUAL);
  const std::size_t at = page.find("\n.SH " + name + "\n");
  EXPECT_NE(at, std::string::npos) << name;
  const std::size_t end = page.find("\n.SH ", at + 1);
  return page.substr(at, end - at);
}

// Each entry of DIAGNOSTICS: ".TP", ".B "message"", then "(number)" and
// "Exit status N." in its text; the math entry's number is in its message,
// and its second line follows as ".BR "line" :".
std::vector<Row> manual_rows() {
  std::vector<Row> rows;
  std::string section = manual_section("DIAGNOSTICS");
  section = section.substr(0, section.find("\n.PP\nThe three event"));
  const std::regex entry(R"re(\n\.TP\n\.B "([^"]*)"\n([\s\S]*?)(?=\n\.TP\n|$))re");
  for (std::sregex_iterator it(section.begin(), section.end(), entry), end; it != end; ++it) {
    const std::string message = unescaped_roff((*it)[1]);
    const std::string text = unescaped_roff((*it)[2]);
    std::smatch number, status, second;
    std::regex_search(message, number, std::regex(R"(^.* (M\d+):)"));
    std::string shown = message;
    if (number.empty()) {
      std::regex_search(text, number, std::regex(R"(^\((\d+)\))"));
    } else if (std::regex_search(text, second, std::regex(R"re(\.BR "([^"]*)")re"))) {
      shown += ", then " + second[1].str();
    }
    const bool has_status = std::regex_search(text, status, std::regex(R"(Exit status (\d+)\.)"));
    EXPECT_TRUE(!number.empty() && has_status) << "an entry without its number or status: " << message;
    if (number.empty() || !has_status) continue;
    rows.push_back({number[1], shown, static_cast<std::uint32_t>(std::stoul(status[1]))});
  }
  return rows;
}

// The math diagnostic's two lines as one table cell.
std::string math_message() {
  const std::vector<std::string> lines = math_lines();
  return lines.at(0) + ", then " + lines.at(1);
}

TEST(DocumentedConditions, TheManualsTableIsTheCatalogues) {
  expect_same_rows(page_rows(), expected_rows(math_message()), "docs/calculator/messages.md");
}

TEST(DocumentedConditions, TheManualPagesDiagnosticsAreTheCatalogues) {
  expect_same_rows(manual_rows(), expected_rows(math_message()), "loamcalc.1");
}

// EXIT STATUS lists every status a diagnostic can end with, and 0.
TEST(DocumentedConditions, TheManualPagesExitStatusesAreThoseOfTheConditions) {
  const std::string section = manual_section("EXIT STATUS");
  std::set<std::uint32_t> listed;
  const std::regex item(R"(\n\.TP\n([0-9, ]+)\n)");
  const std::regex number(R"(\d+)");
  for (std::sregex_iterator it(section.begin(), section.end(), item), end; it != end; ++it) {
    const std::string numbers = (*it)[1];
    for (std::sregex_iterator n(numbers.begin(), numbers.end(), number); n != end; ++n) {
      listed.insert(static_cast<std::uint32_t>(std::stoul(n->str())));
    }
  }
  std::set<std::uint32_t> statuses{0};
  for (const Row& row : expected_rows(math_message())) statuses.insert(row.status);
  EXPECT_EQ(listed, statuses);
}

// The cells of a table row, split at blanks, dashes of ranges made plain.
std::vector<std::string> cells(std::string row) {
  row = std::regex_replace(row, std::regex("\u2013"), "-");       // en dash of a range
  row = std::regex_replace(row, std::regex("\u2014|[|,]"), " ");  // em dash: no such field
  std::istringstream words(row);
  std::vector<std::string> found;
  for (std::string word; words >> word;) found.push_back(word);
  return found;
}

// The rows of the page's table of loamcalc.out's columns, after its header row.
std::vector<std::vector<std::string>> page_columns() {
  std::istringstream lines(read_file(LOAMCALC_OUTPUT_PAGE));
  std::vector<std::vector<std::string>> rows;
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("| Field |")) {
      in_table = true;
    } else if (in_table && line.starts_with("|") && !line.starts_with("|---")) {
      rows.push_back(cells(line));
    } else if (in_table && !line.starts_with("|")) {
      break;
    }
  }
  return rows;
}

// The rows of the manual page's table, the example block after "Field  Unit".
std::vector<std::vector<std::string>> manual_columns() {
  const std::string page = unescaped_roff(read_file(LOAMCALC_MANUAL));
  const std::size_t at = page.find("\nField  Unit");
  EXPECT_NE(at, std::string::npos);
  std::istringstream lines(page.substr(page.find('\n', at + 1) + 1));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line) && line != ".EE";) rows.push_back(cells(line));
  return rows;
}

TEST(DocumentedOutput, TheManualsColumnsAreTheManualPages) {
  const auto page = page_columns();
  EXPECT_GE(page.size(), 10u);
  EXPECT_EQ(page, manual_columns());
}

}  // namespace
}  // namespace loamcalc
