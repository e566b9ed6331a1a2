// The line writer, seen through a sink that records every line it is handed:
// columns and lengths, line ends, no-advance, groups, and that each line
// leaves the writer the moment it ends.

#include "textio/line_layout.h"

#include <gtest/gtest.h>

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
constexpr LayoutElement kFixedFields[] = {nx(1), f(5, 2), f(4, 1)};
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

}  // namespace
}  // namespace loamcalc
