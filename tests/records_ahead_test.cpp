// The batch's records read ahead, against the stream layer: reading ahead
// takes no line and writes nothing, and an end-of-file test that finds the
// input cut while records were read ahead leaves the rows and the console
// lines of the records before the cut, and the lines after it untaken.
#include "run/records_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "textio/platform.h"
#include "textio/testing.h"

namespace loamcalc {
namespace {

// The input's size for the end-of-file tests: its own for the first
// g_tests_before_cut queries, then g_cut_size, as if another program had cut
// the file there in the meantime.
int g_tests_before_cut = 0;
std::int64_t g_cut_size = 0;
int g_size_queries = 0;

platform::QueryResult size_cut_after_some_tests(platform::Handle handle) {
  if (g_size_queries++ < g_tests_before_cut) return platform::real_calls().size(handle);
  return {.value = g_cut_size};
}

// What reaches the console, and how many writes were made in all.
std::string g_console;
int g_writes = 0;

platform::IoResult counted_write(platform::Handle handle, const char* data, std::size_t size) {
  ++g_writes;
  if (handle != platform::kStdout) return platform::real_calls().write(handle, data, size);
  g_console.append(data, size);
  return {.bytes = static_cast<std::int64_t>(size)};
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first n lines of a text whose lines end in LF.
std::string first_lines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

class RecordsAheadTest : public testing::Test {
 protected:
  // Record 0 is taken as a line, so that the first block is in the buffer;
  // records 1 to 300 follow, every seventh rejected (its row echoed) and
  // every eleventh without a Ksat (its "DUL cannot be" row echoed, then its
  // result row).
  static constexpr int kRecords = 300;

  void SetUp() override {
    saved_ = platform::calls();
    char pattern[] = "/tmp/loamcalc-ahead-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_lines_.push_back(0);
    console_lines_.push_back(0);
    for (int i = 0; i <= kRecords; ++i) {
      const bool rejected = i % 7 == 3, without_ksat = !rejected && i % 11 == 5;
      data_ += rejected ? "0 20 1.4 0 1\n" : without_ksat ? "30 30 2.64 0 0\n" : "40 20 1.4 0 1\n";
      if (i == 0) continue;
      file_lines_.push_back(file_lines_.back() + (without_ksat ? 2 : 1));
      console_lines_.push_back(console_lines_.back() + (rejected || without_ksat ? 1 : 0));
    }
    std::ofstream(dir_ + "/in.txt", std::ios::binary) << data_;
  }
  void TearDown() override {
    reset_streams_for_testing();
    platform::calls() = saved_;
    std::system(("rm -rf " + dir_).c_str());
  }

  // Opens both files afresh (the output file new), takes record 0 and reads
  // ahead.
  void start() {
    reset_streams_for_testing();
    std::remove((dir_ + "/out.txt").c_str());
    platform::calls() = saved_;
    g_console.clear();
    g_writes = 0;
    g_size_queries = 0;
    open_existing(kInputFile, dir_ + "/in.txt");
    open_or_create(kOutputFile, dir_ + "/out.txt");
    input_ = connected_unit(kInputFile);
    ASSERT_EQ(get_line(kInputFile), "40 20 1.4 0 1");
    platform::calls().write = counted_write;
    platform::calls().size = size_cut_after_some_tests;
    read_ahead(input_, last_, ahead_);
  }

  bool write_all() {
    return write_ahead(input_, connected_unit(kOutputFile), connected_unit(kConsoleOut), ahead_);
  }

  // Where record i's line begins in the file.
  std::size_t start_of(int i) const { return first_lines(data_, i).size(); }

  platform::Calls saved_{};
  std::string dir_;
  std::string data_;
  // The lines that records 1..i give in the output file and on the console.
  std::vector<int> file_lines_, console_lines_;
  ConnectedUnit input_;
  SoilSample last_;
  RecordsAhead ahead_;
};

TEST_F(RecordsAheadTest, ReadingAheadTakesNoLineAndWritesNothing) {
  g_tests_before_cut = 1 << 30;
  start();
  ASSERT_EQ(ahead_.count, RecordsAhead::kMax);
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(buffered_bytes(input_).begin, buffered_bytes(input_).end - (data_.size() - start_of(1)));
  // The last record read ahead is the run's sample, for a null after it.
  EXPECT_EQ(last_.sand, RecordsAhead::kMax % 7 == 3 ? 0.0f : RecordsAhead::kMax % 11 == 5 ? 30.0f : 40.0f);
  EXPECT_TRUE(write_all());
  EXPECT_EQ(buffered_bytes(input_).end - buffered_bytes(input_).begin,
            static_cast<std::ptrdiff_t>(data_.size() - start_of(RecordsAhead::kMax + 1)));
  // One test a record, and one write a line, as one record at a time makes them.
  EXPECT_EQ(g_size_queries, RecordsAhead::kMax);
  EXPECT_EQ(g_writes, file_lines_[RecordsAhead::kMax] + console_lines_[RecordsAhead::kMax]);
}

TEST_F(RecordsAheadTest, AnEndTheTestFindsDropsTheRecordsReadAheadAfterIt) {
  g_tests_before_cut = 1 << 30;
  start();
  ASSERT_TRUE(write_all());
  const std::string all_rows = contents(dir_ + "/out.txt");
  const std::string all_echoes = g_console;
  // Cut after nothing, the first record, a rejected one (3), the one after
  // it, one without a Ksat (5), and further on.
  for (const int kept : {0, 1, 3, 4, 5, 100, RecordsAhead::kMax - 1}) {
    // The file is cut after record `kept` once its test has been made.
    g_tests_before_cut = kept;
    g_cut_size = static_cast<std::int64_t>(start_of(kept + 1));
    start();
    EXPECT_FALSE(write_all()) << kept;
    EXPECT_EQ(g_size_queries, kept + 1) << kept;
    EXPECT_EQ(contents(dir_ + "/out.txt"), first_lines(all_rows, file_lines_[kept])) << kept;
    EXPECT_EQ(g_console, first_lines(all_echoes, console_lines_[kept])) << kept;
    // The lines after the cut are still in the buffer, untaken.
    EXPECT_EQ(std::string_view(buffered_bytes(input_).begin, data_.size() - start_of(kept + 1)),
              std::string_view(data_).substr(start_of(kept + 1)))
        << kept;
  }
}

}  // namespace
}  // namespace loamcalc
