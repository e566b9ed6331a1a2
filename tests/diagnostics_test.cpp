// Composing diagnostics: the catalogue, template filling, severity words, the
// call-stack table's widths and cuts (over the real walk and a replaced one),
// the math diagnostic, the 16 384-byte bound.
#include "textio/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "estimate/checked_math.h"

namespace loamcalc {
namespace {

// Composes one diagnostic and returns it as a string of its own, because the view refers to the
// local Composition, which is gone after the return.
std::string diagnostic(ConditionValue value, std::initializer_list<Insert> inserts) {
  Composition out;
  compose_diagnostic(out, value, std::span<const Insert>(inserts.begin(), inserts.size()));
  return std::string(out.view());
}

// The inserts fill the template by position, first the unit and then the file, and the line ends
// in CR LF.
TEST(Diagnostics, StreamConditionNamesUnitAndFile) {
  EXPECT_EQ(diagnostic(severe(29), {Insert::of(10), Insert::of("/abs/x.txt")}),
            "loamcalc: severe (29): file not found, unit 10, file /abs/x.txt\r\n");
  EXPECT_EQ(diagnostic(severe(24), {Insert::of(5), Insert::of("CONIN$")}),
            "loamcalc: severe (24): end-of-file during read, unit 5, file CONIN$\r\n");
}

// An empty file name leaves the words before it in place, so the line ends in "file " with its
// blank.
TEST(Diagnostics, EmptyNameAndSurplusInsertsAndTextsWithoutInserts) {
  EXPECT_EQ(diagnostic(severe(29), {Insert::of(10), Insert::of("")}),
            "loamcalc: severe (29): file not found, unit 10, file \r\n");
  // The text for 587 has no places to fill, so both inserts are dropped without a trace in the
  // line.
  EXPECT_EQ(diagnostic(severe(587), {Insert::of(10), Insert::of("NUL")}),
            "loamcalc: severe (587): EOF illegal on terminal device\r\n");
  // Here the severity word is error, and the single insert lands in the middle of the text, not at
  // its end.
  EXPECT_EQ(diagnostic(make_condition(Severity::error, 200), {Insert::of("control-C")}),
            "loamcalc: error (200): program aborting due to control-C event\r\n");
}

// An unknown value still gets its severity word and number; only the text is replaced, and the
// inserts go unused.
TEST(Diagnostics, UnknownValueIsMessageNotFound) {
  EXPECT_EQ(diagnostic(severe(12345), {Insert::of(6), Insert::of("CONOUT$")}),
            "loamcalc: severe (12345): Message not found\r\n");
  // The lookup is by the whole value: number 200 with another severity is unknown.
  EXPECT_EQ(message_template(severe(200)), "Message not found");
  // Number 24 is known as severe but not as info, so the text is not found although the severity
  // word is still right.
  EXPECT_EQ(diagnostic(make_condition(Severity::info, 24), {}), "loamcalc: info (24): Message not found\r\n");
}

// A condition named apart from the unit and file it was met on (as the
// Python module's batch reader names it).
TEST(Diagnostics, ConditionWordsLeaveOutTheUnitAndFile) {
  // Checked while compiling, which also holds condition_words to being usable in constant
  // expressions. The expected texts stop before ", unit", where the full diagnostic goes on to the
  // place.
  static_assert(condition_words(severe(59)) == "list-directed I/O syntax error");
  static_assert(condition_words(severe(24)) == "end-of-file during read");
  static_assert(condition_words(severe(22)) == "input record too long");
  static_assert(condition_words(severe(41)) == "insufficient virtual memory");
  static_assert(condition_words(severe(64)) == "input conversion error");
  EXPECT_EQ(condition_words(severe(12345)), "Message not found");
}

// The severity sits in the top bits and the number in the low ones: severe is 0xC0000000 and error
// 0x80000000. So 24 (0x18) gives 0xC0000018, 587 (0x24B) gives 0xC000024B, and 0x1D read back is
// 29.
TEST(Diagnostics, ConditionValuesCarrySeverityAndNumber) {
  EXPECT_EQ(severe(24), 0xC0000018u);
  EXPECT_EQ(severe(587), 0xC000024Bu);
  EXPECT_EQ(make_condition(Severity::error, 200), 0x800000C8u);
  EXPECT_EQ(number_of(0xC000001Du), 29u);
  EXPECT_EQ(severity_of(0x800000C8u), Severity::error);
}

// The image name is cut or padded to 17 characters, and the offset is shown as its low 32 bits in
// eight digits: 0x1234ABCDEF becomes 34ABCDEF, and 0x2A becomes 0000002A.
TEST(Diagnostics, StackRowsHaveTheirWidthsAndCuts) {
  Composition out;
  platform::Frame frame{};
  std::strcpy(frame.image, "a-very-long-module-name.so");
  frame.offset = 0x1234ABCDEF;
  compose_stack_row(out, frame);
  // The shorter name overwrites the start of the longer one, and its terminating zero ends it
  // there; no remainder of the old name may show in the row. Rows are appended, so both stand in
  // the same Composition.
  std::strcpy(frame.image, "loamcalc");
  frame.offset = 0x2A;
  compose_stack_row(out, frame);
  EXPECT_EQ(out.view(),
            "a-very-long-modul  34ABCDEF  Unknown               Unknown  Unknown\r\n"
            "loamcalc           0000002A  Unknown               Unknown  Unknown\r\n");
}

// Runs over the real walk, whose frames differ from build to build, so the rows are checked by
// their shape and number and not by their content.
TEST(Diagnostics, StackTableHasItsHeaderAndAtMostTwentyRows) {
  Composition out;
  write_stack_trace(out);
  const std::string text(out.view());
  const std::string header =
      "Image              PC        Routine            Line        Source             \r\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  // The count {15} applies to the blank before it: fifteen blanks stand between the first two
  // words.
  const std::regex row("[^\r\n]{17}  [0-9A-F]{8}  Unknown {15}Unknown  Unknown\r\n");
  std::string rest = text.substr(header.size());
  int rows = 0;
  // match_continuous makes each match start at the very beginning of the remainder. A malformed
  // row therefore stops the loop instead of being skipped.
  for (std::smatch m; std::regex_search(rest, m, row, std::regex_constants::match_continuous);
       rest = m.suffix()) {
    ++rows;
  }
  // A remainder that is not empty means that some row broke the pattern or that text followed the
  // table.
  EXPECT_EQ(rest, "");
  EXPECT_GE(rows, 1);
  EXPECT_LE(rows, 20);
}

// A walk of the stack replaced for a case, and put back after it.
class FakeWalk : public testing::Test {
 protected:
  // The table of calls is shared by the whole process, so a replaced walk would leak into later
  // tests. TearDown runs even when an assertion ends the case early.
  void TearDown() override { platform::calls().walk_stack = platform::real_calls().walk_stack; }
};

// The second offset is wider than 32 bits on purpose: 0x271234567 has to appear as 71234567, while
// 0x1F2E3 is padded to 0001F2E3.
int two_frames(platform::Frame* frames, int max) {
  if (max < 2) return -1;
  frames[0] = {"loamcalc", 0x1F2E3};
  frames[1] = {"libc.so.6", 0x271234567};
  return 2;
}

// A result of -1 stands for a walk that could not be made, unlike a count of frames.
int no_walk(platform::Frame*, int) { return -1; }

TEST_F(FakeWalk, StackTableIsTheWalksFramesUnderItsHeader) {
  platform::calls().walk_stack = two_frames;
  Composition out;
  write_stack_trace(out);
  EXPECT_EQ(out.view(),
            "Image              PC        Routine            Line        Source             \r\n"
            "loamcalc           0001F2E3  Unknown               Unknown  Unknown\r\n"
            "libc.so.6          71234567  Unknown               Unknown  Unknown\r\n");
}

// Without a walk the header must go too, so that a diagnostic never ends in a table without rows.
TEST_F(FakeWalk, StackTableIsLeftOutWholeWhenNoWalkCanBeMade) {
  platform::calls().walk_stack = no_walk;
  Composition out;
  write_stack_trace(out);
  EXPECT_EQ(out.view(), "");
}

// The kind as the run's entry passes it on: its number and its word.
void compose_for_kind(Composition& out, const char* function, MathErrorKind kind) {
  // Passes the kind on just as on_math_failure in run/main.cpp does; a change there should be
  // followed here.
  compose_math_error(out, function, static_cast<int>(kind), math_error_word(kind));
}

// The first line is empty, the second carries the number of the kind and the third names the
// function and the kind in words. A Composition for each kind keeps the two texts apart.
TEST(Diagnostics, MathDiagnosticIsThreeLines) {
  Composition out;
  compose_for_kind(out, "exp", MathErrorKind::overflow);
  EXPECT_EQ(out.view(), "\r\nrun-time error M6203: MATH\r\n- exp: OVERFLOW error\r\n");
  Composition domain;
  compose_for_kind(domain, "exp", MathErrorKind::domain);
  EXPECT_EQ(domain.view(), "\r\nrun-time error M6201: MATH\r\n- exp: DOMAIN error\r\n");
}

// The name alone, at 20000 characters, exceeds the bound of 16384, so the text is cut at exactly
// the capacity. An append to a full Composition then leaves the length as it is.
TEST(Diagnostics, CompositionIsBoundedTo16384Bytes) {
  Composition out;
  const std::string name(20000, 'n');
  compose_diagnostic(out, severe(29), std::initializer_list<Insert>{Insert::of(10), Insert::of(name)});
  EXPECT_EQ(out.length, kDiagnosticCapacity);
  out.append("more");
  EXPECT_EQ(out.length, kDiagnosticCapacity);
}

TEST(Diagnostics, ErrorDescriptionsAreTheSystemsOwnWithoutAllocating) {
  // Every code the C library knows, and codes it does not, worded as it does.
  for (const int code : {1, 5, 13, 27, 28, 32, 133, 0, 4000, -3}) {
    // Each code gets a fresh buffer, so no text can pass by being left over from the code before.
    // The code is printed on a mismatch, as the loop hides which one failed.
    char room[platform::kErrorTextRoom];
    EXPECT_EQ(platform::describe_error(code, room), std::strerror(code)) << code;
  }
}

}  // namespace
}  // namespace loamcalc
