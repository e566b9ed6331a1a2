// The interactive dialogue through a pipe, byte for byte: banner, mode
// question, prompts, retry lines, the DUL warning, results and the answers.
#include <gtest/gtest.h>

#include "expect.h"
#include "harness.h"

namespace e2e {
namespace {

RunResult converse(const std::string& input) {
  TempDir dir;
  // The input pipe is closed after its last byte, so a program that asks for more than the test
  // supplies meets the end of file.
  return run({.cwd = dir.path(), .input = input});
}

const std::string kStart = kBanner + kModeQuestion;

TEST(Interactive, OneSampleThenNo) {
  const RunResult r = converse("y\n40 20 1.4 0 1\nn\n");
  // In each row of results the third value is the first less the second: 0.246 - 0.109 = 0.137.
  EXPECT_EQ(r.out, kStart + kSamplePrompt + results("0.246", "0.109", "0.137", "  31."));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// One line for each refusal, in turn: no sand, no clay, 60 + 41 = 101, and a BD of 2.66. No yes or
// no stands between the samples, because a refusal asks for the next one directly.
TEST(Interactive, RetryLinesLeadBackToThePromptWithoutAQuestion) {
  const RunResult r =
      converse("Y\n0 20 1.4 0 1\n20 0 1 0 0\n60,41,1,0,0\n30 30 2.66 0 0\n40 20 1.4 0 1\nN\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + " Sand cannot be 0, try again\r\n" + kSamplePrompt +
                       " Clay cannot be 0, try again\r\n" + kSamplePrompt +
                       " Impossible combination of sand and clay, try again\r\n" + kSamplePrompt +
                       " Impossible BD, try again\r\n" + kSamplePrompt +
                       results("0.246", "0.109", "0.137", "  31."));
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, DulWarningShowsItsUnsignedZeroAndNoKsatIsShown) {
  // A BD of 2.64 is still accepted where 2.66 is refused. The first result is -.007, which is zero
  // at one decimal, and the warning shows it without a minus sign.
  const RunResult r = converse("yes\n30 30 2.64 0 0\nno\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + "\r\n DUL cannot be   0.0\r\n" +
                       results("-.007", "0.359", "-.366", "*****"));
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, KsatLeftFromAnEarlierSampleIsNeverShown) {
  // The first sample yields 31. for its last column; the second must show asterisks there, exactly
  // as when it runs alone.
  const RunResult r = converse("y\n40 20 1.4 0 1\ny\n30 30 2.64 0 0\nn\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + results("0.246", "0.109", "0.137", "  31.") + kSamplePrompt +
                       "\r\n DUL cannot be   0.0\r\n" + results("-.007", "0.359", "-.366", "*****"));
}

TEST(Interactive, KsatTooWideForItsFieldIsAsterisks) {
  // No warning is expected here and the other three values are ordinary; only the last one
  // overflows its five characters.
  const RunResult r = converse("y\n50 10 0.3 0 0\nn\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + results("0.044", "0.010", "0.034", "*****"));
}

TEST(Interactive, ValuesOverSeveralLinesAndNullsKeepEarlierValues) {
  // The second sample takes sand and clay from the first (nulls), and a
  // null answer keeps "y".
  const RunResult r = converse("y\n40\n\n20 1.4\n0 1\n,\n,,1.4,0,1\nn\n");
  const std::string first = results("0.246", "0.109", "0.137", "  31.");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + first + kSamplePrompt + first);
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, AnswerCountsByItsFirstCharacter) {
  struct Case {
    const char* answer;
    bool interactive;
  };
  // Leading blanks and quotes do not count, so "  'y'" is a yes, while "(y)" begins with a
  // parenthesis and is not. The nulls "," and "/" leave the answer unset and still lead to the
  // samples.
  for (const Case c : {Case{"y", true}, Case{"Y", true}, Case{"yes", true}, Case{"  'y'", true},
                       Case{",", true}, Case{"/", true}, Case{"n", false}, Case{"N", false},
                       Case{"no", false}, Case{"x", false}, Case{"(y)", false}}) {
    const RunResult r = converse(std::string(c.answer) + "\n");
    const std::string next = c.interactive ? kSamplePrompt : kFileInstructions;
    EXPECT_EQ(r.out, kStart + next) << c.answer;
    // The input stops after the answer, so both modes end with 24; the text printed last tells
    // which one was entered.
    EXPECT_EQ(r.status, 24) << c.answer;
  }
}

TEST(Interactive, EndOfInputAtTheModeQuestion) {
  const RunResult r = converse("");
  EXPECT_EQ(r.out, kStart);
  EXPECT_TRUE(
      is_severe_diagnostic(r.err, "loamcalc: severe (24): end-of-file during read, unit 5, file CONIN$\r\n"));
  EXPECT_EQ(r.status, 24);
}

TEST(Interactive, EndOfInputInsideASampleAndAfterAnUnfinishedLine) {
  // Four values of five; five values without a line end; and a Ctrl-Z line that hides the good
  // sample after it. The second shows that an unfinished line is not used even when its values are
  // complete.
  for (const char* input : {"y\n40 20 1.4 0\n", "y\n40 20 1.4 0 1", "y\n\x1a\n40 20 1.4 0 1\n"}) {
    const RunResult r = converse(input);
    EXPECT_EQ(r.out, kStart + kSamplePrompt) << input;
    EXPECT_TRUE(is_severe_diagnostic(
        r.err, "loamcalc: severe (24): end-of-file during read, unit 5, file CONIN$\r\n"));
    EXPECT_EQ(r.status, 24);
  }
}

TEST(Interactive, OnlyALineOfCtrlZAloneEndsTheConsoleData) {
  // A line that merely begins with Ctrl-Z is an ordinary line: an answer, a
  // sample that is no number, a file name.
  struct Case {
    std::string input;
    std::string out;
    std::string diagnostic;  // its line with the directory's path for "@"; empty: a normal end
    int status;
  };
  const std::string eof = "loamcalc: severe (24): end-of-file during read, unit 5, file CONIN$\r\n";
  // In "\x1az" the escape ends before the z, which is no hexadecimal digit; a letter from a to f
  // there would become part of the escape.
  const Case cases[] = {
      {"\x1a\n", kStart, eof, 24},
      {"\x1az\nin.txt\n", kBatchStart + kFinalNotice, "", 0},
      {"y\n\x1a\n", kStart + kSamplePrompt, eof, 24},
      {"y\n\x1az\n", kStart + kSamplePrompt,
       "loamcalc: severe (59): list-directed I/O syntax error, unit 5, file CONIN$\r\n", 59},
      {"n\n\x1a\n", kBatchStart, eof, 24},
      {"n\n\x1az\n", kBatchStart, "loamcalc: severe (29): file not found, unit 10, file @/\x1az\r\n", 29},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Needed by the second case, where the answer is not a yes and in.txt is then read as a file
    // name.
    dir.write("in.txt", "40 20 1.4 0 1\n");
    const RunResult r = run({.cwd = dir.path(), .input = c.input});
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
    if (c.diagnostic.empty()) {
      EXPECT_EQ(r.err, "") << c.input;
      continue;
    }
    std::string diagnostic = c.diagnostic;
    // The directory is new for each case, so its path can be filled in only now.
    if (const std::size_t at = diagnostic.find('@'); at != std::string::npos)
      diagnostic.replace(at, 1, dir.path());
    EXPECT_TRUE(is_severe_diagnostic(r.err, diagnostic)) << c.input;
  }
}

TEST(Interactive, MalformedValuesNameTheirCondition) {
  struct Case {
    const char* values;
    int condition;
  };
  // Text that does not form a number gives 59. Condition 64 covers 1e39, beyond the
  // single-precision maximum of about 3.4e38, as well as a quoted value and a repeat count that is
  // not whole. The place in the line makes no difference.
  for (const Case c : {Case{"abc 1 2 3 4", 59}, Case{"1.2.3 1 2 3 4", 59}, Case{"Inf 1 2 3 4", 59},
                       Case{"1e39 1 2 3 4", 64}, Case{"1 2 3 4 1e39", 64}, Case{"1.5*3 1 2 3", 64},
                       Case{"'40' 1 2 3 4", 64}, Case{"*5 1 2 3 4", 59}}) {
    const RunResult r = converse(std::string("y\n") + c.values + "\n");
    const std::string text = c.condition == 59 ? "list-directed I/O syntax error" : "input conversion error";
    EXPECT_TRUE(is_severe_diagnostic(r.err, "loamcalc: severe (" + std::to_string(c.condition) +
                                                "): " + text + ", unit 5, file CONIN$\r\n"))
        << c.values;
    EXPECT_EQ(r.status, c.condition) << c.values;
  }
}

TEST(Interactive, ExponentialOverflowEndsWithTheMathDiagnostic) {
  // 6760 - 6700 = 60, so the sample passes the check on sand and clay although both values are
  // absurd, and the calculation reaches the exponential.
  const RunResult r = converse("y\n6760 -6700 1.3 0 1\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt);
  EXPECT_TRUE(is_severe_diagnostic(r.err, "\r\nrun-time error M6203: MATH\r\n- exp: OVERFLOW error\r\n"));
  EXPECT_EQ(r.status, 3);
}

TEST(Interactive, NaNAndUnderflowFlowThroughSilently) {
  // Both sums, 10 and 20, pass the check in spite of the negative sand. Only the empty standard
  // error and the status are tested, not the printed values.
  const RunResult r = converse("y\n-10 20 1.3 0 0\ny\n-7000 7020 1.3 0 0\nn\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Interactive, LongLineIsReadWhole) {
  // The blanks alone exceed the 65,536 bytes that the harness offers in one write, so the line
  // reaches the program in pieces and must still give the result of the short one.
  const RunResult r = converse("y\n" + std::string(100000, ' ') + "40 20 1.4 0 1\nn\n");
  EXPECT_EQ(r.out, kStart + kSamplePrompt + results("0.246", "0.109", "0.137", "  31."));
}

}  // namespace
}  // namespace e2e
