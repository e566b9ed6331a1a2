// The batch run through a pipe, byte for byte: the console dialogue, the rows
// of loamcalc.out in their columns, the rows echoed to the console, and how
// records are taken from the lines of the input file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "expect.h"
#include "harness.h"
#include "record_forms.h"

namespace e2e {
namespace {

// Each test feeds sample lines to the built program through standard input, answering n to the
// mode question and then giving the file name. It compares the console text, the bytes of
// loamcalc.out and the exit status with exact strings. The batch helper does this in a fresh
// directory. Tests that need a second file there, or another name line, call run themselves.
// Expected text is put together from the fixed texts in expect.h plus rows, so one changed blank
// or line end fails a test.
struct Batch {
  RunResult run;
  std::string out_file;  // loamcalc.out after the run
};

// A batch over an input file in.txt holding the given bytes.
Batch batch(const std::string& data) {
  TempDir dir;
  dir.write("in.txt", data);
  // The two input lines answer the mode question and the file-name prompt. The output text stays
  // empty here, since it can be read only once the run has ended.
  Batch b{run({.cwd = dir.path(), .input = "n\nin.txt\n"}), ""};
  // Read while the directory object is still in scope: callers get the bytes, not the directory.
  b.out_file = dir.read("loamcalc.out");
  return b;
}

// Every row gets its own CR LF, the last one too, so rows are passed without a line end and an
// empty list gives an empty string.
std::string lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

// The row for the sample 40 20 1.4 0 1: 51 characters without its line end. PESW is DUL less LL,
// here 0.246 - 0.109 = 0.137.
const std::string kRow40 = " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.";

TEST(Batch, OneSampleGivesTheHeaderAndOneRow) {
  const Batch b = batch("40 20 1.4 0 1\n");
  EXPECT_EQ(b.run.out, kBatchStart + kFinalNotice);
  EXPECT_EQ(b.out_file, kHeaderLine + " 40.0 20.0 1.40  0.00  1.00 0.246 0.109 0.137   31.\r\n");
  EXPECT_EQ(b.run.err, "");
  EXPECT_EQ(b.run.status, 0);
}

TEST(Batch, AcceptedSamplesAreWrittenInTheirColumnsAndNotEchoed) {
  const Batch b = batch(
      "10 50 1.3 10 2\n"
      "90 5 1.6 0 0.5\n"
      "65 15 1.5 25 0.8\n"
      "50 10 0.3 0 0\n"      // Ksat too wide for F5.0
      "20 40 2.3 0 0\n"      // the capped branch: negative PESW
      "40 20 1.4 100 8\n"    // cf 100 too wide for F5.2
      "86.4 13.6 1.4 0 1\n"  // sums to 100 in single precision: accepted
      "50 50 1.4 0 1\n"
      "40 20 1.4 -5 1\n");
  EXPECT_EQ(b.run.out, kBatchStart + kFinalNotice);
  // PESW is rounded from the unrounded difference, so it can differ by one from the printed
  // columns: 0.211 - 0.095 shows as 0.115. A value too wide for its field turns to asterisks:
  // 100.00 needs six characters where cf has five. For the same reason -.228 is shown without its
  // leading zero.
  EXPECT_EQ(b.out_file, kHeaderLine + lines({
                                          " 10.0 50.0 1.30 10.00  2.00 0.308 0.173 0.135   16.",
                                          " 90.0  5.0 1.60  0.00  0.50 0.203 0.100 0.103   34.",
                                          " 65.0 15.0 1.50 25.00  0.80 0.199 0.086 0.113   52.",
                                          " 50.0 10.0 0.30  0.00  0.00 0.044 0.010 0.034 *****",
                                          " 20.0 40.0 2.30  0.00  0.00 0.112 0.340 -.228    1.",
                                          " 40.0 20.0 1.40 *****  8.00 0.080 0.040 0.040  887.",
                                          " 86.4 13.6 1.40  0.00  1.00 0.211 0.095 0.115   57.",
                                          " 50.0 50.0 1.40  0.00  1.00 0.270 0.134 0.137   21.",
                                          " 40.0 20.0 1.40 -5.00  1.00 0.246 0.109 0.137   31.",
                                      }));
  EXPECT_EQ(b.run.status, 0);
}

TEST(Batch, RejectedSamplesGoToTheConsoleThenTheFile) {
  // The first console row continues the prompt's open line: the name typed
  // through a pipe is not echoed.
  const std::vector<std::string> rejects = {
      " 20.0  0.0 1.30  5.0  1.0 Clay cannot be 0",
      "  0.0 20.0 1.40  0.0  1.0 Sand cannot be 0",
      "  0.0  0.0 1.00  0.0  0.0 Clay cannot be 0",
      " 60.0 41.0 1.00  0.0  0.0 Impossible combination of sand and clay",
      " 86.4 13.6 1.40  0.0  1.0 Impossible combination of sand and clay",
      " 30.0 30.0 2.66  0.0  0.0 Impossible BD",
      "  0.0 20.0 1.40 ****  1.0 Sand cannot be 0",
  };
  // The order of the checks shows in 0 0 1 0 0, which is reported for clay and not for sand. Both
  // 86.4 and 86.40001 print as 86.4, so only the outcome tells them apart.
  const Batch b = batch(
      "20 0 1.3 5 1\n"
      "0 20 1.4 0 1\n"
      "40 20 1.4 0 1\n"
      "0 0 1 0 0\n"
      "60 41 1 0 0\n"
      "86.40001 13.6 1.4 0 1\n"  // one single-precision step above 100
      "30 30 2.66 0 0\n"
      "0 20 1.4 100 1\n");
  EXPECT_EQ(b.run.out, kBatchStart + lines(rejects) + kFinalNotice);
  // The file keeps input order, so the accepted third sample stands between the second and third
  // rejections, while the console shows the rejections alone.
  EXPECT_EQ(b.out_file, kHeaderLine + lines({rejects[0], rejects[1], kRow40, rejects[2], rejects[3],
                                             rejects[4], rejects[5], rejects[6]}));
  EXPECT_EQ(b.run.err, "");
  EXPECT_EQ(b.run.status, 0);
}

TEST(Batch, DulWarningIsEchoedAndItsRowShowsNoKsat) {
  // The Ksat of the sample before is never shown for one that has none.
  const Batch b = batch("40 20 1.4 0 1\n30 30 2.64 0 0\n40 20 2.65 0 0\n");
  // The warning ends in a fixed 0.0, whatever the DUL: the first sample's is -.007. Unlike a
  // rejection, a warned sample still gets its normal row in the file, right after the warning.
  const std::string warnings = lines(
      {" 30.0 30.0 2.64  0.0  0.0 DUL cannot be   0.0", " 40.0 20.0 2.65  0.0  0.0 DUL cannot be   0.0"});
  EXPECT_EQ(b.run.out, kBatchStart + warnings + kFinalNotice);
  EXPECT_EQ(b.out_file, kHeaderLine + lines({kRow40, " 30.0 30.0 2.64  0.0  0.0 DUL cannot be   0.0",
                                             " 30.0 30.0 2.64  0.00  0.00 -.007 0.359 -.366 *****",
                                             " 40.0 20.0 2.65  0.0  0.0 DUL cannot be   0.0",
                                             " 40.0 20.0 2.65  0.00  0.00 -.010 0.315 -.325 *****"}));
  EXPECT_EQ(b.run.status, 0);
}

TEST(Batch, ADulOfExactlyZeroHasNoKsat) {
  // CF 100 and OC 0 leave nothing of DUL: 0 is no DUL above 0.
  const Batch b = batch("40 20 1.4 100 0\n");
  // Warning and rejection rows give cf one decimal in four characters, so 100.0 becomes four
  // asterisks; the normal row gives it two decimals in five and shows five.
  const std::string warning = " 40.0 20.0 1.40 ****  0.0 DUL cannot be   0.0";
  EXPECT_EQ(b.run.out, kBatchStart + warning + "\r\n" + kFinalNotice);
  EXPECT_EQ(b.out_file,
            kHeaderLine + lines({warning, " 40.0 20.0 1.40 *****  0.00 0.000 0.010 -.010 *****"}));
  EXPECT_EQ(b.run.status, 0);
}

TEST(Batch, RecordsSpanLinesAndNullsKeepThePreviousRecordsValues) {
  struct Case {
    const char* data;
    std::vector<std::string> file_rows;
    // Carries its own CR LF, unlike the file rows, because it is joined to the console text as it
    // stands.
    std::string console;  // echoed rows
  };
  const std::string sand_zero = "  0.0 20.0 1.40  0.0  1.0 Sand cannot be 0";
  // An empty place between commas keeps the value of the record before, and a slash ends the
  // record, keeping all that remain: 30 / after 40 20 1.4 0 1 gives 30 20 1.4 0 1. In the first
  // record a missing sand counts as 0 and is rejected. The form 2*50 stands for two values of 50,
  // here sand and clay.
  const Case cases[] = {
      {"40 20\n1.4 0\n1\n40 20 1.4 0 1\n", {kRow40, kRow40}, ""},
      // Anything after the fifth value of a record's last line is dropped.
      {"40 20 1.4 0\n1 99 99\n30 20 1.4 0 1 junk\n",
       {kRow40, " 30.0 20.0 1.40  0.00  1.00 0.256 0.119 0.137   26."},
       ""},
      {"\n   \n40 20 1.4 0 1\n", {kRow40}, ""},
      {",20 1.4 0 1\n", {sand_zero}, sand_zero + "\r\n"},
      {"40 20 1.4 0 1\n,20,1.4,0,1\n", {kRow40, kRow40}, ""},
      {"40 20 1.4 0 1\n,,,,,\n", {kRow40, kRow40}, ""},
      {"40 20 1.4 0 1\n/\n", {kRow40, kRow40}, ""},
      {"40 20 1.4 0 1\n30 /\n", {kRow40, " 30.0 20.0 1.40  0.00  1.00 0.256 0.119 0.137   26."}, ""},
      {"40 20 1.4 0 1\n2*50 /\n", {kRow40, " 50.0 50.0 1.40  0.00  1.00 0.270 0.134 0.137   21."}, ""},
      {"40\t20,1.4 , 0 ,1\n", {kRow40}, ""},
  };
  for (const Case& c : cases) {
    const Batch b = batch(c.data);
    EXPECT_EQ(b.run.out, kBatchStart + c.console + kFinalNotice) << c.data;
    EXPECT_EQ(b.out_file, kHeaderLine + lines(c.file_rows)) << c.data;
    EXPECT_EQ(b.run.status, 0) << c.data;
  }
}

TEST(Batch, LineEndsAndTheEndOfTheFile) {
  struct Case {
    const char* name;
    std::string data;
    // How many times the row of 40 20 1.4 0 1 must follow the header.
    int rows;
  };
  // An empty file is no error: it leaves the header alone and status 0. The sample text has 13
  // characters, so 99987 blanks before it make a line of 100 000; with one more blank after it,
  // 99986 nines do the same.
  const Case cases[] = {
      {"empty file", "", 0},
      {"no line end after the last line", "40 20 1.4 0 1\n40 20 1.4 0 1", 2},
      {"CR LF line ends", "40 20 1.4 0 1\r\n40 20 1.4 0 1\r\n", 2},
      {"a Ctrl-Z inside a line is no end", "40 20 1.4 0 1 \x1a\n", 1},
      {"a line of 100 000 characters", std::string(99987, ' ') + "40 20 1.4 0 1\n40 20 1.4 0 1\n", 2},
      {"a long line after the fifth value", "40 20 1.4 0 1 " + std::string(99986, '9') + "\n40 20 1.4 0 1\n",
       2},
  };
  for (const Case& c : cases) {
    const Batch b = batch(c.data);
    EXPECT_EQ(b.run.out, kBatchStart + kFinalNotice) << c.name;
    std::string rows;
    for (int i = 0; i < c.rows; ++i) rows += kRow40 + "\r\n";
    EXPECT_EQ(b.out_file, kHeaderLine + rows) << c.name;
    EXPECT_EQ(b.run.err, "") << c.name;
    EXPECT_EQ(b.run.status, 0) << c.name;
  }
}

TEST(Batch, AnEarlierLongerOutputFileIsReplaced) {
  TempDir dir;
  dir.write("in.txt", "40 20 1.4 0 1\n");
  // At 10 002 bytes this is far longer than the 105 of the new header and row, so any old bytes
  // left behind would show up in the comparison.
  dir.write("loamcalc.out", std::string(10000, 'x') + "\r\n");
  const RunResult r = run({.cwd = dir.path(), .input = "n\nin.txt\n"});
  EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40 + "\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Batch, TheFileNameLineGivesTwelveCharacters) {
  struct Case {
    std::string name_line;
    const char* file;  // the file that must be the one opened
  };
  // Blanks before the name and a CR or NULs after it are dropped, and 15 letters are cut to 12. No
  // directory a exists in the last case, so the .. must be resolved in the text of the path. The
  // NUL case needs the explicit length 9, or the string would stop at the first NUL.
  const Case cases[] = {
      {"in.txt\r", "in.txt"},
      {"   data.txt", "data.txt"},
      {"abcdefghijklmno", "abcdefghijkl"},
      {std::string("in.txt\0\0\0", 9), "in.txt"},
      {"a/../in.txt", "in.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The sample is stored only under the expected name, so the row in the output proves which
    // file was opened.
    dir.write(c.file, "40 20 1.4 0 1\n");
    const RunResult r = run({.cwd = dir.path(), .input = "n\n" + c.name_line + "\n"});
    EXPECT_EQ(r.out, kBatchStart + kFinalNotice) << c.file;
    EXPECT_EQ(dir.read("loamcalc.out"), kHeaderLine + kRow40 + "\r\n") << c.file;
    EXPECT_EQ(r.status, 0) << c.file;
  }
}

// What a batch over in.txt leaves: the console (a pipe, or a file under the
// same size limit as loamcalc.out), loamcalc.out, the first line of standard
// error and the status.
struct Left {
  std::string console, out_file, first_error;
  int status;
};

Left batch_left(const std::string& data, std::optional<long> size_limit, bool console_on_file) {
  TempDir dir;
  dir.write("in.txt", data);
  RunOptions options{.cwd = dir.path(), .input = "n\nin.txt\n", .file_size_limit = size_limit};
  if (console_on_file) options.stdout_path = dir.file("console");
  const RunResult r = run(options);
  return {console_on_file ? dir.read("console") : r.out, dir.read("loamcalc.out"),
          r.err.substr(0, r.err.find('\n')), r.status};
}

TEST(Batch, RecordsReadAheadGiveTheBytesOfRecordsReadOneAtATime) {
  // The same records where every line is one the free-format reader takes
  // alone give the same bytes everywhere, however the run ends: at the end of
  // the file, at an exponential's overflow inside a group of records read
  // ahead, or at a write past the file-size limit (loamcalc.out's, or the
  // console's while it echoes a rejection) after hundreds of records.
  TwoForms rejections;
  for (int i = 0; i < 400; ++i) {
    rejections.plain += "0 20 1.4 0 1\n";
    rejections.one_at_a_time += "1*0 20 1.4 0 1\n";
  }
  const long console_before = static_cast<long>(kBatchStart.size());
  struct Case {
    const char* what;
    TwoForms forms;
    std::optional<long> size_limit;
    bool console_on_file;
    int status;
    int rows_at_least;  // in loamcalc.out: the run went that far
  };
  const Case cases[] = {
      {"5000 records", records_of_every_kind(5000), std::nullopt, false, 0, 5000},
      {"an overflow at record 300", records_of_every_kind(700, 300), std::nullopt, false, 3, 290},
      {"an overflow at record 511", records_of_every_kind(700, 511), std::nullopt, false, 3, 500},
      {"an overflow at the first record", records_of_every_kind(300, 0), std::nullopt, false, 3, 0},
      {"loamcalc.out full after 700 rows", records_of_every_kind(2000), 52 + 700 * 53 + 20, false, 38, 650},
      {"the console full at an echo, after 290 rejections", rejections, console_before + 299 * 43 + 20, true,
       38, 250},
  };
  for (const Case& c : cases) {
    const Left plain = batch_left(c.forms.plain, c.size_limit, c.console_on_file);
    const Left alone = batch_left(c.forms.one_at_a_time, c.size_limit, c.console_on_file);
    EXPECT_EQ(plain.console, alone.console) << c.what;
    EXPECT_EQ(plain.out_file, alone.out_file) << c.what;
    EXPECT_EQ(plain.first_error, alone.first_error) << c.what;
    EXPECT_EQ(plain.status, c.status) << c.what;
    EXPECT_EQ(alone.status, c.status) << c.what;
    EXPECT_GE(std::count(plain.out_file.begin(), plain.out_file.end(), '\n'), c.rows_at_least + 1) << c.what;
  }
}

}  // namespace
}  // namespace e2e
