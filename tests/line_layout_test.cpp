// The line writer, seen through a sink that records every line it is handed:
// columns and lengths, line ends, no-advance, groups, and that each line
// leaves the writer the moment it ends; and a fixed row's line, which must be
// the one the writer sends for the same layout.

#include "textio/line_layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace loamcalc {
namespace {

struct SentLine {
  std::string text;
  bool advance;
  bool operator==(const SentLine&) const = default;
};

void PrintTo(const SentLine& line, std::ostream* os) {
  *os << '"' << line.text << '"' << (line.advance ? "" : " (no advance)");
}

struct RecordingSink {
  std::vector<SentLine> lines;
  static void put(void* context, std::string_view text, bool advance) {
    static_cast<RecordingSink*>(context)->lines.push_back({std::string(text), advance});
  }
  LineSink sink() { return {.put = put, .context = this}; }
};

std::vector<SentLine> write(LineLayout layout, std::span<const LayoutValue> values = {}) {
  RecordingSink recorder;
  write_layout_to(recorder.sink(), layout, values);
  return recorder.lines;
}

constexpr LayoutElement kModeQuestion[] = {slash(), nx(1), lit("Do you want to run interactive mode? (y/n)"),
                                           no_advance()};

TEST(LineLayout, ModeQuestionSendsAnEmptyLineThenTheOpenQuestion) {
  const std::vector<SentLine> expected = {{"", true}, {" Do you want to run interactive mode? (y/n)", false}};
  EXPECT_EQ(write(kModeQuestion), expected);
}

// Layouts as data, each with its values and the lines it must send.
constexpr LayoutElement kBlankThenText[] = {nx(1), lit("abc")};
constexpr LayoutElement kTrailingSkip[] = {lit("abc"), nx(1)};
constexpr LayoutElement kSkipBetween[] = {lit("a"), nx(2), lit("b")};
constexpr LayoutElement kFixedFields[] = {nx(1), fixed(5, 2), fixed(4, 1)};
constexpr LayoutElement kTextField[] = {lit("["), a_text(), lit("]"), a_text(), lit("|")};
constexpr LayoutElement kBlankAndText[] = {nx(1), a_text()};
constexpr LayoutElement kGroupOfTexts[] = {group(3, kBlankAndText), lit("!")};
constexpr LayoutElement kDash[] = {lit("-")};
constexpr LayoutElement kBracketedDashes[] = {lit("<"), group(2, kDash), lit(">")};
constexpr LayoutElement kNestedGroups[] = {group(2, kBracketedDashes)};
constexpr LayoutElement kTextThenEnd[] = {a_text(), slash()};
constexpr LayoutElement kGroupWithLineEnds[] = {group(2, kTextThenEnd)};
constexpr LayoutElement kMarkerFirst[] = {no_advance(), nx(1), lit("Name: ")};
constexpr LayoutElement kMarkedFirstLine[] = {lit("a"), no_advance(), slash(), lit("b")};
constexpr LayoutElement kEmptyGroup[] = {lit("x"), group(0, kDash), lit("y")};

struct LayoutCase {
  const char* name;
  LineLayout layout;
  std::vector<LayoutValue> values;
  std::vector<SentLine> expected;
};

const std::vector<LayoutCase>& layout_cases() {
  static const std::vector<LayoutCase> cases = {
      {"LeadingSkipLeavesABlank", kBlankThenText, {}, {{" abc", true}}},
      {"TrailingSkipAddsNothing", kTrailingSkip, {}, {{"abc", true}}},
      {"SkipBetweenTextsLeavesBlanks", kSkipBetween, {}, {{"a  b", true}}},
      {"FixedFieldsTakeTheirWidth",
       kFixedFields,
       {LayoutValue::of(1.5f), LayoutValue::of(-1.0f)},
       {{"  1.50-1.0", true}}},
      {"TextFieldIsAsWideAsItsText",
       kTextField,
       {LayoutValue::of(std::string_view("text")), LayoutValue::of(std::string_view(""))},
       {{"[text]|", true}}},
      {"GroupRepeatsItsElements",
       kGroupOfTexts,
       {LayoutValue::of(std::string_view("a")), LayoutValue::of(std::string_view("b")),
        LayoutValue::of(std::string_view("c"))},
       {{" a b c!", true}}},
      {"NestedGroups", kNestedGroups, {}, {{"<--><-->", true}}},
      {"LineEndsInsideAGroup",
       kGroupWithLineEnds,
       {LayoutValue::of(std::string_view("a")), LayoutValue::of(std::string_view("b"))},
       {{"a", true}, {"b", true}, {"", true}}},
      {"MarkerAtTheStartMarksTheLine", kMarkerFirst, {}, {{" Name: ", false}}},
      {"MarkerMarksOnlyItsOwnLine", kMarkedFirstLine, {}, {{"a", false}, {"b", true}}},
      {"GroupOfZeroAddsNothing", kEmptyGroup, {}, {{"xy", true}}},
      {"EmptyLayoutSendsOneEmptyLine", {}, {}, {{"", true}}},
      {"MissingValuesAreEmpty", kTextField, {}, {{"[]|", true}}},
  };
  return cases;
}

class LayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, SendsTheExpectedLines) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(write(c.layout, c.values), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTable, testing::ValuesIn(layout_cases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

// A sink that changes the text the second line is built from while it is
// handed the first: the second line shows the change only if it was built
// after the first line had been sent.
struct ChangingSink {
  std::string later = "before";
  std::vector<SentLine> lines;
  static void put(void* context, std::string_view text, bool advance) {
    auto* self = static_cast<ChangingSink*>(context);
    self->lines.push_back({std::string(text), advance});
    if (self->lines.size() == 1) self->later.replace(0, 6, "after!");
  }
};

TEST(LineLayout, LineEndedBySlashReachesTheSinkBeforeTheRestIsBuilt) {
  constexpr LayoutElement layout[] = {lit("first"), slash(), a_text()};
  ChangingSink sink;
  const LayoutValue values[] = {LayoutValue::of(std::string_view(sink.later))};
  write_layout_to({.put = ChangingSink::put, .context = &sink}, layout, values);
  const std::vector<SentLine> expected = {{"first", true}, {"after!", true}};
  EXPECT_EQ(sink.lines, expected);
}

// A sink that writes a layout of its own while it is handed a line must not
// disturb the line it was handed, nor the lines the outer call builds next.
struct NestingSink {
  RecordingSink inner;
  std::vector<SentLine> lines;
  static void put(void* context, std::string_view text, bool advance) {
    auto* self = static_cast<NestingSink*>(context);
    constexpr LayoutElement note[] = {lit("inner line, longer than the outer ones")};
    write_layout_to(self->inner.sink(), note, {});
    self->lines.push_back({std::string(text), advance});
  }
};

TEST(LineLayout, SinkMayWriteALayoutOfItsOwn) {
  constexpr LayoutElement layout[] = {lit("one"), slash(), nx(2), lit("two")};
  NestingSink sink;
  write_layout_to({.put = NestingSink::put, .context = &sink}, layout, {});
  const std::vector<SentLine> expected = {{"one", true}, {"  two", true}};
  EXPECT_EQ(sink.lines, expected);
  EXPECT_EQ(sink.inner.lines.size(), 2u);
}

TEST(LineLayout, LongTextIsSentWhole) {
  const std::string long_text(1'000'000, 'x');
  constexpr LayoutElement layout[] = {a_text(), nx(1), lit("!")};
  const LayoutValue values[] = {LayoutValue::of(std::string_view(long_text))};
  const std::vector<SentLine> expected = {{long_text + " !", true}};
  EXPECT_EQ(write(layout, values), expected);
}

TEST(LineLayout, SkippedColumnsAreBlankAfterALongerLine) {
  constexpr LayoutElement longer[] = {lit("abcdefgh")};
  constexpr LayoutElement shorter[] = {nx(3), lit("y"), slash(), nx(2), lit("z")};
  write(longer);
  const std::vector<SentLine> expected = {{"   y", true}, {"  z", true}};
  EXPECT_EQ(write(shorter), expected);
}

// ---- Fixed rows ----------------------------------------------------------

constexpr LayoutElement kBlankF41[] = {nx(1), fixed(4, 1)};
constexpr LayoutElement kBlankF52[] = {nx(1), fixed(5, 2)};
constexpr LayoutElement kBlankF53[] = {nx(1), fixed(5, 3)};
// The batch's result row.
constexpr LayoutElement kResultRow[] = {
    group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF52), group(3, kBlankF53), nx(1), fixed(5, 0),
};
// Every other short shape (4 to 8 columns, fewer decimals than columns),
// fields side by side and after skips.
constexpr LayoutElement kWideShapes[] = {fixed(4, 0), fixed(4, 3), nx(2),       fixed(5, 1), fixed(5, 4),
                                         fixed(6, 0), fixed(6, 2), fixed(6, 5), fixed(7, 1), fixed(7, 3),
                                         fixed(7, 6), fixed(8, 0), fixed(8, 4), fixed(8, 7)};
// Fields that are not short (edited the general way), groups in groups and
// skips at both ends.
constexpr LayoutElement kPairOfFields[] = {fixed(3, 1), nx(1), fixed(12, 6)};
constexpr LayoutElement kNestedPairs[] = {group(2, kPairOfFields), fixed(4, 4)};
constexpr LayoutElement kOtherShapes[] = {nx(3), group(2, kNestedPairs), fixed(1, 0), fixed(9, 2), nx(4)};

// Values of every kind a field meets: zeros of both signs, values that round
// to zero with a sign, ties, values too wide for their fields, the special
// values, and random values of all magnitudes around the fields' range.
std::vector<float> field_values(std::mt19937& random, int count) {
  std::vector<float> values = {0.0f,
                               -0.0f,
                               0.05f,
                               -0.05f,
                               0.25f,
                               2.5f,
                               -2.5f,
                               0.125f,
                               9.995f,
                               99.95f,
                               999.5f,
                               9999.5f,
                               1e7f,
                               -1e7f,
                               8388607.5f,
                               8388608,
                               1.0e-40f,
                               -1.0e-40f,
                               123.456f,
                               -0.0004f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  std::uniform_int_distribution<std::uint32_t> magnitude(0x3A000000u, 0x4B800000u);  // 2^-11 to 2^24
  std::uniform_int_distribution<std::uint32_t> any(0, UINT32_MAX);
  while (static_cast<int>(values.size()) < count) {
    const std::uint32_t bits =
        random() % 8 == 0 ? any(random) : magnitude(random) | (random() % 4 == 0 ? 0x80000000u : 0u);
    values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

// The fixed row's line against the line write_layout_to sends, for rows of
// values taken in turn from the list (and a row with fewer values than
// fields, whose fields left over take 0).
template <const auto& kLayout>
void expect_fixed_row_matches_the_writer(const std::vector<float>& values, int fields) {
  for (std::size_t first = 0; first + static_cast<std::size_t>(fields) <= values.size(); first += 3) {
    const std::span<const float> row(values.data() + first, static_cast<std::size_t>(fields) - first % 2);
    std::vector<LayoutValue> layout_values;
    for (const float x : row) layout_values.push_back(LayoutValue::of(x));
    const std::vector<SentLine> sent = write(kLayout, layout_values);
    ASSERT_EQ(sent.size(), 1u);
    const FixedRowLine line = fixed_row_line<kLayout>(row);
    ASSERT_EQ(line.text(), sent[0].text) << "values from " << first;
  }
}

TEST(FixedRow, GivesTheLineTheWriterSends) {
  std::mt19937 random(20240611);
  const std::vector<float> values = field_values(random, 30000);
  expect_fixed_row_matches_the_writer<kResultRow>(values, 9);
  expect_fixed_row_matches_the_writer<kWideShapes>(values, 14);
  expect_fixed_row_matches_the_writer<kOtherShapes>(values, 12);
}

// Rows with literals and a text at the end: the batch's rows of a rejected
// sample, and one with a literal first and fields after it.
constexpr LayoutElement kRejectInputs[] = {group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF41)};
constexpr LayoutElement kRejectRow[] = {group(1, kRejectInputs), nx(1), a_text()};
constexpr LayoutElement kWarningRow[] = {group(1, kRejectInputs), lit(" DUL cannot be "), fixed(5, 1)};
constexpr LayoutElement kLiteralsAround[] = {lit("x="), fixed(5, 2), nx(3), lit(""),
                                             lit("y"),  fixed(4, 1), nx(2), a_text()};

TEST(FixedRow, WithLiteralsAndATextGivesTheLineTheWriterSends) {
  std::mt19937 random(20270102);
  const std::vector<float> values = field_values(random, 3000);
  constexpr std::string_view kTexts[] = {"", "Impossible BD", "Impossible combination of sand and clay",
                                         "'q'"};
  for (std::size_t first = 0; first + 6 <= values.size(); first += 6) {
    const std::span<const float> row(values.data() + first, 6);
    const std::string_view text = kTexts[first % std::size(kTexts)];
    std::vector<LayoutValue> layout_values;
    for (const float x : row.first(5)) layout_values.push_back(LayoutValue::of(x));
    std::vector<LayoutValue> with_text = layout_values;
    with_text.push_back(LayoutValue::of(text));
    ASSERT_EQ(fixed_row_line<kRejectRow>(row.first(5), text).text(), write(kRejectRow, with_text)[0].text);
    std::vector<LayoutValue> warning = layout_values;
    warning.push_back(LayoutValue::of(row[5]));
    ASSERT_EQ(fixed_row_line<kWarningRow>(row).text(), write(kWarningRow, warning)[0].text);
    const std::vector<LayoutValue> around = {LayoutValue::of(row[0]), LayoutValue::of(row[1]),
                                             LayoutValue::of(text)};
    ASSERT_EQ(fixed_row_line<kLiteralsAround>(row.first(2), text).text(),
              write(kLiteralsAround, around)[0].text);
  }
}

TEST(FixedRow, ColumnsAndLengthOfTheResultRow) {
  constexpr FixedRow row = fixed_row(kResultRow);
  static_assert(row.count == 9 && row.length == 51);
  static_assert(row.fields[0].start == 1 && row.fields[2].start == 11 && row.fields[8].start == 46);
  const float values[] = {40, 20, 1.4f, 0, 1, 0.246f, 0.109f, 0.137f, 31};
  EXPECT_EQ(fixed_row_line<kResultRow>(values).text(), " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.");
}

}  // namespace
}  // namespace loamcalc
