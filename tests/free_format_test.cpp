// The free-format reader through a source over a list of lines ('|' parts a
// case's input into lines) and the free-format writer through a recording
// sink. Every read case also checks how many lines the reader asked for, so a
// reader that looks beyond the line of its last value is caught.

#include "textio/free_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace loamcalc {
namespace {

// A text with n bars gives n + 1 lines, empty ones included: "|n" is an empty line and then "n",
// and "" is one empty line. A source with no lines at all must therefore be built directly.
std::vector<std::string> split_lines(std::string_view input) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t bar = input.find('|');
    lines.emplace_back(input.substr(0, bar));
    if (bar == std::string_view::npos) return lines;
    input.remove_prefix(bar + 1);
  }
}

// Gives its lines one by one from one reused buffer, spoiling the previous
// line first, so a reader that keeps a view of an earlier line reads garbage;
// and each line is followed in memory by characters that mean something to
// the reader, so a reader that looks past the line's end is caught too.
constexpr std::string_view kBeyondTheLine[] = {"*'\"),/ 7", "T'\"),*/ 7"};

// A view handed out by next() holds good until the following call, which overwrites the buffer.
// The LineSource from source() points back at this object, so the object must stay in place and
// outlive the read.
struct VectorSource {
  std::vector<std::string> lines;
  std::string_view beyond;
  std::size_t next_line = 0;
  int calls = 0;
  std::string current;

  explicit VectorSource(std::vector<std::string> l, std::string_view after = kBeyondTheLine[0])
      : lines(std::move(l)), beyond(after) {}
  static std::optional<std::string_view> next(void* context) {
    auto* self = static_cast<VectorSource*>(context);
    ++self->calls;
    // This comes before the test for the end, so a view kept across the final "no more" answer is
    // spoiled as well. The fill keeps the old length, so every character of the old view changes
    // to '#'.
    self->current.assign(self->current.size(), '#');
    if (self->next_line >= self->lines.size()) return std::nullopt;
    const std::string& line = self->lines[self->next_line++];
    self->current = line;
    self->current += self->beyond;
    // The view ends where the line ends, while the buffer goes on: for "5" the reader gets one
    // character, with "*'" or "T'" right behind it. Looking one character too far would make the 5
    // seem a repeat count.
    return std::string_view(self->current).substr(0, line.size());
  }
  LineSource source() { return {.next = next, .context = this}; }
};

// Comparing bit patterns tells -0 from 0, which == on floats would treat as equal.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// ---- Five reals holding 9 ------------------------------------------------

struct RealsCase {
  // The expected array covers all five targets even when the condition is not 0, so a row also
  // fixes which values were stored before the read failed.
  const char* input;
  int condition;
  std::array<float, 5> expected;
  int calls;  // lines asked for, the answer "no more" included
};

// GoogleTest finds this through the argument's namespace and names a failing case by its input
// text instead of a dump of the struct's bytes.
void PrintTo(const RealsCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

constexpr float N = 9;  // a target the read leaves as it was

class ReadReals : public testing::TestWithParam<RealsCase> {};

TEST_P(ReadReals, FillsTheTargets) {
  const RealsCase& c = GetParam();
  // Each tail exposes a different slip. After "3*" at the end of a line, the T of the second tail
  // would turn three nulls into three values, while the star of the first tail would turn a plain
  // number into a count.
  for (const std::string_view beyond : kBeyondTheLine) {
    SCOPED_TRACE(beyond);
    // The fill must equal N, or the targets that a row expects to be left alone would seem
    // changed.
    std::array<float, 5> values = {9, 9, 9, 9, 9};
    const ReadTarget targets[] = {ReadTarget::of(values[0]), ReadTarget::of(values[1]),
                                  ReadTarget::of(values[2]), ReadTarget::of(values[3]),
                                  ReadTarget::of(values[4])};
    VectorSource source(split_lines(c.input), beyond);
    EXPECT_EQ(read_free_from(source.source(), targets), c.condition);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(bits(values[i]), bits(c.expected[i])) << "target " << i << ": " << values[i];
    }
    EXPECT_EQ(source.calls, c.calls);
  }
}

// A line end separates values, and a comma next to it may merge with it or not. In "1 2 ,|4 5 6"
// the comma and the line end are one separator, so 4 is the third value. In "1 2|,3 4 5" the line
// end has already closed the 2, so the comma on the new line stands for a null and the third
// target keeps its 9.
const RealsCase kReadingTable[] = {
    {"40 20 1.4 0 1", 0, {40, 20, 1.4f, 0, 1}, 1},
    {"40 20|1.4 0 1", 0, {40, 20, 1.4f, 0, 1}, 2},
    {"40 20 1.4|0 1", 0, {40, 20, 1.4f, 0, 1}, 2},
    {"|   |40 20 1.4 0 1 99 junk", 0, {40, 20, 1.4f, 0, 1}, 3},
    {"40,,1.4,0,1", 0, {40, N, 1.4f, 0, 1}, 1},
    {",40,20,1.4,0", 0, {N, 40, 20, 1.4f, 0}, 1},
    {"40 , 20 , 1.4 , 0 , 1", 0, {40, 20, 1.4f, 0, 1}, 1},
    {"1 2|,3 4 5", 0, {1, 2, N, 3, 4}, 2},
    {"1 2 ,|4 5 6", 0, {1, 2, 4, 5, 6}, 2},
    {"1 2 ,|,4 5", 0, {1, 2, N, 4, 5}, 2},
    {"3*10 1 2", 0, {10, 10, 10, 1, 2}, 1},
    {"2* 5 6 7", 0, {N, N, 5, 6, 7}, 1},
    {"1 2 3*|7 8", 0, {1, 2, N, N, N}, 1},
    {"0*5 7 1 2 3", 0, {5, 7, 1, 2, 3}, 1},
    {"40 20 / 5 5", 0, {40, 20, N, N, N}, 1},
    {"1.5E+2 1.5e-2 1.5D2 1.5+2 1E", 0, {150, 0.015f, 150, 150, 1}, 1},
    {"+40 -20 .5 5. .", 0, {40, -20, 0.5f, 5, 0}, 1},
    {"T F .TRUE. .false. t", 0, {-1, 0, -1, 0, -1}, 1},
    {"1e-50 1 2 3 4", 0, {0, 1, 2, 3, 4}, 1},
    {"1 2 3 4 ,", 24, {1, 2, 3, 4, N}, 2},
    {"40 20 1.4 0", 24, {40, 20, 1.4f, 0, N}, 2},
    {"abc 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"1.2.3 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"Inf 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"1e39 1 2 3 4", 64, {N, N, N, N, N}, 1},
    {"1 2 3 4 1e39", 64, {1, 2, 3, 4, N}, 1},
    {"1.5*3 1 2 3", 64, {N, N, N, N, N}, 1},
};
INSTANTIATE_TEST_SUITE_P(ReadingTable, ReadReals, testing::ValuesIn(kReadingTable));

// A row can fail after storing values: "1 2 abc 4 5" leaves 1 and 2 in place and touches nothing
// from the bad item on. In "True .t. f(" the parenthesis ends the f and opens a pair, whose rest
// is then sought on a second line that does not exist, hence 24 after two calls.
const RealsCase kSeparatorsAndLines[] = {
    {"1\t2\t\t3,\t4 5", 0, {1, 2, 3, 4, 5}, 1}, {"1 2 3 4 5 ,|6", 0, {1, 2, 3, 4, 5}, 1},
    {"1 2 3 4|5 , 6|7", 0, {1, 2, 3, 4, 5}, 2}, {"1 2 3 4 5)", 0, {1, 2, 3, 4, 5}, 1},
    {"5) 1 2 3 4", 59, {5, N, N, N, N}, 1},  // ')' ends the number and is then a value of its own
    {"1 2 abc 4 5", 59, {1, 2, N, N, N}, 1},    {"1 3*/ 5", 0, {1, N, N, N, N}, 1},
    {"1 2 3 4 '5'", 64, {1, 2, 3, 4, N}, 1},    {"1 2 3 4 'abc", 24, {1, 2, 3, 4, N}, 2},
    {"1+-2 1 2 3 4", 64, {N, N, N, N, N}, 1},   {"1e5e5 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"1x 1 2 3 4", 59, {N, N, N, N, N}, 1},     {"True .t. f(", 24, {-1, -1, 0, N, N}, 2},
};
INSTANTIATE_TEST_SUITE_P(SeparatorsAndLines, ReadReals, testing::ValuesIn(kSeparatorsAndLines));

// A count of zero or below acts as one, so "-2*5" stores a single 5. The twenty-digit count is
// more than 64 bits can hold, yet it fills all five targets instead of failing. Repeats left over
// when the targets run out are dropped: "1 9*2|3" uses four of its nine and never asks for the
// second line.
const RealsCase kRepeatCounts[] = {
    {"-2*5 1 2 3 4", 0, {5, 1, 2, 3, 4}, 1},  {"-0*5 1 2 3 4", 0, {5, 1, 2, 3, 4}, 1},
    {"+2*5 1 2 3", 0, {5, 5, 1, 2, 3}, 1},    {"0* 1 2 3 4", 0, {N, 1, 2, 3, 4}, 1},
    {"2*,5 6 7 8", 0, {N, N, 5, 6, 7}, 1},    {"99999999999999999999*7", 0, {7, 7, 7, 7, 7}, 1},
    {"2*T 1 2 3", 0, {-1, -1, 1, 2, 3}, 1},   {"2*(1,2) 3 4 5", 0, {1, 1, 3, 4, 5}, 1},
    {"1 9*2|3", 0, {1, 2, 2, 2, 2}, 1},       {"*5 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"1 * 2 3 4", 59, {1, N, N, N, N}, 1},    {"2*3*4 1 2 3", 59, {N, N, N, N, N}, 1},
    {"1.5* 1 2 3 4", 64, {N, N, N, N, N}, 1}, {"1e1*2 1 2 3 4", 64, {N, N, N, N, N}, 1},
    {"2*'a' 1 2 3", 64, {N, N, N, N, N}, 1},  {"2*1e39", 64, {N, N, N, N, N}, 1},
};
INSTANTIATE_TEST_SUITE_P(RepeatCounts, ReadReals, testing::ValuesIn(kRepeatCounts));

// A pair gives its first number to one real target, and the second is checked for form but not
// stored. A line end inside a pair joins the pieces, so "(1.|2|5,2)" reads 1.25 over three lines,
// whereas a blank inside the parentheses is an error. "(1.5,2||" is three lines and then the
// answer "no more", which makes four calls.
const RealsCase kPairs[] = {
    {"(1.5,2) 3 4 5 6", 0, {1.5f, 3, 4, 5, 6}, 1},
    {"(1.5,2)3,4 5 6", 0, {1.5f, 3, 4, 5, 6}, 1},
    {"(1.5,|2) 3 4 5 6", 0, {1.5f, 3, 4, 5, 6}, 2},
    {"(1.|5,2) 3 4 5 6", 0, {1.5f, 3, 4, 5, 6}, 2},
    {"(1.|2|5,2) 3 4 5 6", 0, {1.25f, 3, 4, 5, 6}, 3},
    {"(-1e1,+2E-3) 3 4 5 6", 0, {-10, 3, 4, 5, 6}, 1},
    {"(1.5, 2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"( 1.5,2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(1.5 ,2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(1.5) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(1.5,2,3) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(,2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(1,) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(x,2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(e5,2) 1 2 3 4", 59, {N, N, N, N, N}, 1},
    {"(1e39,2) 1 2 3 4", 64, {N, N, N, N, N}, 1},
    {"(1.5,2", 24, {N, N, N, N, N}, 2},
    {"(1.5,2||", 24, {N, N, N, N, N}, 4},
};
INSTANTIATE_TEST_SUITE_P(Pairs, ReadReals, testing::ValuesIn(kPairs));

// ---- One text target -------------------------------------------------------

struct TextCase {
  const char* input;
  int condition;
  const char* expected;  // the whole target after the read
  int calls;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// The by-value parameter is the target's own memory, handed over as a pointer and a length, so the
// reader can overwrite its characters but not resize it. It is returned after a failed read too,
// which lets callers check that nothing was stored.
std::string read_text(std::string_view input, std::string before, int expected_condition,
                      int expected_calls) {
  const ReadTarget targets[] = {ReadTarget::of_text(before.data(), before.size())};
  VectorSource source(split_lines(input));
  EXPECT_EQ(read_free_from(source.source(), targets), expected_condition);
  EXPECT_EQ(source.calls, expected_calls);
  return before;
}

class ReadAnswer : public testing::TestWithParam<TextCase> {};

TEST_P(ReadAnswer, FillsTheAnswer) {
  const TextCase& c = GetParam();
  EXPECT_EQ(read_text(c.input, "y", c.condition, c.calls), c.expected);
}

// The target starts as "y", so "," and "/" show a null leaving it alone, while the empty quoted
// text overwrites it with a blank. An undelimited text is accepted by itself but not after a
// repeat count: "3*n" gives 59 and "2*'n'" stores n.
const TextCase kAnswerTable[] = {
    {"y", 0, "y", 1},   {"yes", 0, "y", 1},   {"  N", 0, "N", 1},  {"'n'", 0, "n", 1}, {"\"n\"", 0, "n", 1},
    {"''", 0, " ", 1},  {"|n", 0, "n", 2},    {",", 0, "y", 1},    {"/", 0, "y", 1},   {"5", 0, "5", 1},
    {"(y)", 0, "(", 1}, {"2*'n'", 0, "n", 1}, {"3*n", 59, "y", 1}, {"'y", 24, "y", 2},
};
INSTANTIATE_TEST_SUITE_P(AnswerTable, ReadAnswer, testing::ValuesIn(kAnswerTable));

class ReadText : public testing::TestWithParam<TextCase> {};

// Dots fill the target beforehand so that blank padding can be told from an untouched target: "''"
// gives six blanks and "2*" leaves six dots.
TEST_P(ReadText, FillsATextOfSix) {
  const TextCase& c = GetParam();
  EXPECT_EQ(read_text(c.input, "......", c.condition, c.calls), c.expected);
}

const TextCase kTexts[] = {
    {"'ab|cd'", 0, "abcd  ", 2},  // a quoted text over two lines; the line end adds nothing
    {"'it''s'", 0, "it's  ", 1},  // a doubled quote stands for one
    {"\"a\"\"b\"", 0, "a\"b   ", 1},
    {"\"it's\"", 0, "it's  ", 1},  // the other quote is an ordinary
                                   // character
    {"'ab''|'", 0, "ab'   ", 2},   // a doubled quote at the end of a line
    {"'ab'cd", 0, "ab    ", 1},
    {"abcdefgh", 0, "abcdef", 1},  // the first six characters
    {"a(b).c,x", 0, "a(b).c", 1},
    {"'' x", 0, "      ", 1},
    {"1*'ok'", 0, "ok    ", 1},
    {"2*", 0, "......", 1},
    {"|'|'", 0, "      ", 3},
    {"*x", 59, "......", 1},
    {"2*ab", 59, "......", 1},
    {"'abc||", 24, "......", 4},
};
INSTANTIATE_TEST_SUITE_P(Texts, ReadText, testing::ValuesIn(kTexts));

TEST(FreeFormatRead, TextValueHoldsAtMost2049Characters) {
  const std::string full(kMaxFreeText, 'x');
  const std::string too_long(kMaxFreeText + 1, 'x');
  const std::string half(1024, 'x');
  struct Case {
    std::string input;
    int condition;
    int calls;
  };
  // The limit counts the characters of the value, not those typed. Two halves over two lines plus
  // one x make 1024 + 1024 + 1 = 2049 and pass, and one more x fails. In the row ending in three
  // quotes, the first two stand for one character and the third closes the text, which again makes
  // 2049.
  const Case cases[] = {
      {full, 0, 1},
      {too_long, 59, 1},
      {"'" + full + "'", 0, 1},
      {"'" + too_long + "'", 59, 1},
      {"'" + half + "|" + half + "x'", 0, 2},
      {"'" + half + "|" + half + "xx'", 59, 2},
      {"'" + std::string(kMaxFreeText - 1, 'x') + "'''", 0, 1},
      {"2*'" + too_long + "'", 59, 1},
  };
  for (const Case& c : cases) {
    // The trace shows the length because the inputs run to thousands of characters.
    SCOPED_TRACE(c.input.size());
    std::string target(kMaxFreeText, '.');
    const std::string result = read_text(c.input, target, c.condition, c.calls);
    if (c.condition == 0) {
      // An accepted value fills the target exactly, so a leftover dot or a padding blank would
      // show up here.
      EXPECT_EQ(result.find_first_not_of("x'"), std::string::npos);
      EXPECT_EQ(result.back(), c.input.ends_with("'''") ? '\'' : 'x');
    } else {
      EXPECT_EQ(result, target);
    }
  }
}

// The second line starts with a quote on purpose. A reader that carried the doubled-quote rule
// over the line end would take the two quotes as one and read on into "cd" as the same text.
TEST(FreeFormatRead, QuoteClosingALineDoesNotLookAtTheNextLine) {
  std::string first = "..";
  std::string second = "..";
  const ReadTarget targets[] = {ReadTarget::of_text(first.data(), 2), ReadTarget::of_text(second.data(), 2)};
  VectorSource source({"'ab'", "'cd'", "never read"});
  EXPECT_EQ(read_free_from(source.source(), targets), 0);
  EXPECT_EQ(first, "ab");
  EXPECT_EQ(second, "cd");
  EXPECT_EQ(source.calls, 2);
}

TEST(FreeFormatRead, RealAndTextTargetsInOneRead) {
  float x = 9;
  float y = 9;
  std::string word = "....";
  const ReadTarget targets[] = {ReadTarget::of(x), ReadTarget::of_text(word.data(), word.size()),
                                ReadTarget::of(y)};
  struct Case {
    const char* input;
    int condition;
    float x, y;
    const char* word;
  };
  // Repeats are checked against each target as they reach it. In "1 2*'ab'" the first ab fits the
  // text target and the second meets a real, so the read ends with 64 but keeps the 1 and the
  // word.
  const Case cases[] = {
      {"3.5 ok, 2", 0, 3.5f, 2, "ok  "}, {"3*'ab'", 64, 9, 9, "...."},  // a quoted text is no real
      {"1 2*'ab'", 64, 1, 9, "ab  "},  // the repeated text reaches the real target
      {"2*5 7", 59, 5, 9, "...."},     // a repeated number is an undelimited text for the text target
      {"1 2* 3", 0, 1, 9, "...."},     // nulls suit every target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    x = 9;
    y = 9;
    // The targets hold the address of the string's characters, so the reset must keep its length
    // of four and its buffer.
    word = "....";
    VectorSource source(split_lines(c.input));
    EXPECT_EQ(read_free_from(source.source(), targets), c.condition);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(word, c.word);
  }
}

// An empty target list does not skip the source: one line is used up, and a source without lines
// gives 24.
TEST(FreeFormatRead, EveryReadTakesALineEvenWithNoTargets) {
  VectorSource source({"1 2 3"});
  EXPECT_EQ(read_free_from(source.source(), {}), 0);
  EXPECT_EQ(source.calls, 1);
  VectorSource empty({});
  EXPECT_EQ(read_free_from(empty.source(), {}), 24);
}

TEST(FreeFormatRead, VeryLongLinesAreScannedOnce) {
  // No time is measured. A reader that went back over the line for each character would need about
  // 10^14 steps and seem to hang.
  constexpr std::size_t kLong = 10'000'000;
  std::array<float, 5> values = {9, 9, 9, 9, 9};
  const ReadTarget reals[] = {ReadTarget::of(values[0]), ReadTarget::of(values[1]), ReadTarget::of(values[2]),
                              ReadTarget::of(values[3]), ReadTarget::of(values[4])};

  VectorSource blanks({std::string(kLong, ' ') + "1 2 3 4 5"});
  EXPECT_EQ(read_free_from(blanks.source(), reals), 0);
  EXPECT_EQ(values[4], 5);

  std::string letter = "?";
  const ReadTarget answer[] = {ReadTarget::of_text(letter.data(), 1)};
  // The word exceeds kMaxFreeText, so it is refused even though the target would take just one
  // character of it.
  VectorSource word({std::string(kLong, 'w')});
  EXPECT_EQ(read_free_from(word.source(), answer), 59);
  // After the opening quote, ten million quotes form five million doubled pairs, so none is left
  // to close the text. This depends on kLong being even.
  VectorSource quoted({"'" + std::string(kLong, '\'')});  // doubled quotes all the way, then the end
  EXPECT_EQ(read_free_from(quoted.source(), answer), 24);
  VectorSource digits({std::string(kLong, '1') + "x"});
  EXPECT_EQ(read_free_from(digits.source(), reals), 59);
  // A count of ten million digits with nothing after its star is a run of nulls, so the read
  // succeeds and the letter stays "?".
  VectorSource count({std::string(kLong, '1') + "*"});
  EXPECT_EQ(read_free_from(count.source(), answer), 0);
  EXPECT_EQ(letter, "?");
}

// Random lines of the characters that mean something to the reader: every
// read ends, with no condition or one of the reader's own.
TEST(FreeFormatRead, StrangeInputEndsWithAKnownCondition) {
  constexpr std::string_view kAlphabet = "0123456789+-.eEdDqQ*,/ \t'\"()TtFfx";
  // The fixed seed makes a failing round come up again on the next run with the same library.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> line_count(0, 3);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> lines(static_cast<std::size_t>(line_count(random)));
    for (std::string& line : lines) {
      for (int n = length(random); n > 0; --n) line += kAlphabet[pick(random)];
    }
    std::array<float, 5> values{};
    std::string text(3, '.');
    const ReadTarget targets[] = {ReadTarget::of(values[0]), ReadTarget::of_text(text.data(), 3),
                                  ReadTarget::of(values[1]), ReadTarget::of(values[2]),
                                  ReadTarget::of(values[3])};
    // Even rounds read into all five targets, with the text one among the reals. Odd rounds read
    // into the text target alone.
    const std::span<const ReadTarget> chosen = (round % 2 == 0)
                                                   ? std::span<const ReadTarget>(targets)
                                                   : std::span<const ReadTarget>(targets).subspan(1, 1);
    // The count is taken here because the vector is moved into the source on the next line.
    const std::size_t given = lines.size();
    VectorSource source(std::move(lines));
    const int condition = read_free_from(source.source(), chosen);
    EXPECT_TRUE(condition == 0 || condition == 24 || condition == 59 || condition == 64) << condition;
    // One call beyond the given lines is the answer "no more", after which the reader must not ask
    // again.
    EXPECT_LE(static_cast<std::size_t>(source.calls), given + 1);
  }
}

// ---- The free-format writer ------------------------------------------------

struct Recorded {
  // Each piece is copied into a string of its own, so the record does not depend on how long the
  // writer keeps its text. A piece that did not end its line would fail the check on advance.
  std::vector<std::string> lines;
  static void put(void* context, std::string_view text, bool advance) {
    EXPECT_TRUE(advance);
    static_cast<Recorded*>(context)->lines.emplace_back(text);
  }
};

TEST(FreeFormatWrite, WritesABlankThenTheTextUnchanged) {
  const std::string header = "Column  header   with blanks";
  // The leading blank takes one place, so this text makes a line of exactly kMaxFreeLine
  // characters. With "bc" added, the rest moves to a second line that starts with a blank of its
  // own.
  const std::string fits(kMaxFreeLine - 1, 'a');
  const std::string longer = fits + "bc";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {header, {" " + header}},
      {"", {" "}},
      {"'quoted' \"as is\"", {" 'quoted' \"as is\""}},
      {fits, {" " + fits}},
      {longer, {" " + fits, " bc"}},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    write_free_to({.put = Recorded::put, .context = &recorded}, c.text);
    EXPECT_EQ(recorded.lines, c.lines);
  }
}

}  // namespace
}  // namespace loamcalc
