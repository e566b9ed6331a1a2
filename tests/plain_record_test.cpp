// The one-pass scanner of plain records: which lines it takes, and that every
// line it takes reads as the free-format reader reads it (compare_with_reader
// in tests/plain_lines.h); a sample of random lines here, 10^8 of them in the
// exhaustive checks.
#include "textio/plain_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "tests/plain_lines.h"

namespace loamcalc {
namespace {

using plain_lines::compare_with_reader;

struct LineCase {
  std::string_view bytes;
  bool scanned;
};

constexpr LineCase kLines[] = {
    // Taken: the benchmark's forms and the ends a line may have.
    {"80 13.3 1.77\t0, 3.70\n", true},
    {" 42.4 52,1.43,36  0.25\n", true},
    {"\t74,25 1.35 0 1.6\r\n", true},
    {"1 2 3 4 5 and then anything\n", true},
    {"1 2 3 4 5/\n", true},
    {"1 2 3 4 5)\n", true},
    {"1 2 3 4 5,,,\n", true},
    {"-1 +2 .5 5. -0\n", true},
    {"1 2 3 4 12345678\n", true},
    {"1 2 3 4 5\n6 7 8 9 10\n", true},
    // The limit of eight digits, counted without the point and with any
    // leading zeros, for values of eight bytes or more.
    {"1 2 3 4 1234567.8\n", true},
    {"1 2 3 4 0.0000001\n", true},
    {"1234.567 2 3 4 5\n", true},
    {"1 2 3 4 12345678.\n", true},
    {"16777215 1677721.5 3 4 5\n", true},
    {"1 2 3 4 1234567.89\n", false},
    // Runs of blanks and tabs, the comma among them or not.
    {"1\t\t2  ,  3 \t4 \t,5\n", true},
    // One comma among the blanks of a separator, wherever it stands.
    {"1 2 3 4 ,5\n", true},
    {"1 , 2 ,3, 4\t,\t5\n", true},
    // Left to the reader.
    {"1 2 3 4\n5\n", false},          // a record over two lines
    {"1 2 3 4 5", false},             // no LF among the bytes
    {"1 2 3 4 5\r", false},           // a CR that ends no line
    {"1 2 3 4 5\rx\n", false},        // a CR inside the line
    {"3*1 2 3\n", false},             // a repeat count
    {"1,,2 3 4 5\n", false},          // a null
    {",1 2 3 4 5\n", false},          // a null first
    {"1 2 / 3 4 5\n", false},         // a slash among the values
    {"1 2 '3' 4 5\n", false},         // a quote
    {"1 2 3e1 4 5\n", false},         // an exponent
    {"1 2 1.5+2 4 5\n", false},       // an exponent by its sign
    {"1 2 123456789 4 5\n", false},   // more digits than the short form
    {"1 2 16777216 4 5\n", false},    // a whole number of 2^24
    {"1 2 1.6777216 4 5\n", false},   // the same with a point
    {"1 2 000000012 4 5\n", false},   // nine digits, the first ones zeros
    {"1 2 0.00000001 4 5\n", false},  // nine digits after a point
    {"1, ,2 3 4 5\n", false},         // a null between two commas and a blank
    {"1 , , 2 3 4 5\n", false},       // the same among blanks
    {"1 2 . 4 5\n", false},           // no digit
    {"1 2 (3,4) 5 6\n", false},       // a pair
    {"1 2 T 4 5\n", false},           // a truth word
    {"1 2 3 4 5x\n", false},          // a number run on
    {"1 2 3 4 1.2.3\n", false},       // two points
    {"1\v2 3 4 5\n", false},          // a separator the reader does not know
    {"\x1a\n", false},                // the end-of-data mark
    {"\n", false},                    // an empty line
};

TEST(ScanPlainRecord, TakesPlainLinesAndReadsThemAsTheReaderDoes) {
  for (const LineCase& c : kLines) {
    const plain_lines::Comparison result = compare_with_reader(c.bytes);
    EXPECT_EQ(result.scanned, c.scanned) << c.bytes;
    EXPECT_TRUE(result.agrees) << c.bytes;
  }
}

TEST(ScanPlainRecord, GivesTheLineLengthAndTheValues) {
  std::string bytes = "  45.3 22,1.42\t0 7.\r\nnext\n";
  bytes += '\n';  // the sentinel
  std::array<float, 5> values{};
  EXPECT_EQ(scan_plain_record(bytes.data(), bytes.data() + bytes.size() - 1, values), 21u);
  EXPECT_EQ(values, (std::array<float, 5>{45.3f, 22.0f, 1.42f, 0.0f, 7.0f}));
}

TEST(ScanPlainRecord, StopsAtTheSentinelOfTheBytesGiven) {
  // The line's LF is beyond the bytes the scanner is given: the sentinel
  // ends the scan and the line is left to the reader.
  const std::string bytes = "1 2 3 4 5 6\n";
  for (std::size_t n = 0; n + 1 < bytes.size(); ++n) {
    std::string held = bytes.substr(0, n);
    held += '\n';
    std::array<float, 5> values{};
    EXPECT_EQ(scan_plain_record(held.data(), held.data() + n, values), 0u) << n;
  }
}

TEST(ScanPlainRecord, AgreesWithTheReaderOnRandomLines) {
  std::mt19937_64 random(20270102);
  int scanned = 0;
  constexpr int kLinesChecked = 200'000;
  for (int i = 0; i < kLinesChecked; ++i) {
    const std::string line = plain_lines::random_line(random);
    const plain_lines::Comparison result = compare_with_reader(line);
    ASSERT_TRUE(result.agrees) << line;
    scanned += result.scanned ? 1 : 0;
  }
  // Both ways are taken often: the scanner's and the reader's.
  EXPECT_GT(scanned, kLinesChecked / 10);
  EXPECT_LT(scanned, kLinesChecked);
}

}  // namespace
}  // namespace loamcalc
