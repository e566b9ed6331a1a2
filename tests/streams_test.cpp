// The line stream: bytes into lines (console byte by byte, files in blocks),
// the end-of-file offset, buffer growth, lines out in one write, the cut after
// the first line, and the file-name line. Reads are served through the
// platform seam where the sizes asked for matter, and from real files where
// the platform's own behaviour does.
#include "textio/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textio/platform.h"
#include "textio/testing.h"

namespace loamcalc {
namespace {

// Bytes served to reads, in pieces of the given sizes (the rest one block).
struct FakeInput {
  std::string bytes;
  std::vector<std::size_t> pieces;
  std::size_t served = 0;
  std::vector<std::size_t> asked;
};
FakeInput* g_input = nullptr;
std::vector<std::string>* g_writes = nullptr;

platform::IoResult fake_read(platform::Handle, char* buffer, std::size_t size) {
  FakeInput& in = *g_input;
  in.asked.push_back(size);
  std::size_t n = std::min(size, in.bytes.size() - in.served);
  if (!in.pieces.empty()) {
    n = std::min(n, in.pieces.front());
    in.pieces.erase(in.pieces.begin());
  }
  std::copy_n(in.bytes.data() + in.served, n, buffer);
  in.served += n;
  return {.bytes = static_cast<std::int64_t>(n)};
}

// A named pipe as the platform gives it: no size, only reads.
platform::OpenResult open_fake_pipe(const char*, platform::Access, platform::Disposition,
                                    platform::Direction) {
  platform::OpenResult r;
  r.handle = ::dup(platform::kStdin);
  r.pipe = true;
  return r;
}

platform::IoResult fake_write(platform::Handle, const char* data, std::size_t size) {
  g_writes->emplace_back(data, size);
  return {.bytes = static_cast<std::int64_t>(size)};
}

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    reset_streams_for_testing();
    saved_ = platform::calls();
    g_input = &input_;
    g_writes = &writes_;
    char pattern[] = "/tmp/loamcalc-streams-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    reset_streams_for_testing();
    platform::calls() = saved_;
    std::system(("rm -rf " + dir_).c_str());
  }
  void serve_console(std::string bytes) {
    input_.bytes = std::move(bytes);
    platform::calls().read = fake_read;
  }
  std::string file_with(const std::string& bytes) {
    const std::string path = dir_ + "/in.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::vector<std::string> all_lines(int unit) {
    std::vector<std::string> lines;
    while (auto line = get_line(unit)) lines.emplace_back(*line);
    return lines;
  }

  platform::Calls saved_{};
  FakeInput input_;
  std::vector<std::string> writes_;
  std::string dir_;
};

using Lines = std::vector<std::string>;

TEST_F(Streams, ConsoleIsReadOneBytePerReadAndStopsAtCtrlZ) {
  serve_console("40 20\r\n\r\nx\r\r\n\x1a\nafter");
  EXPECT_EQ(all_lines(kConsoleIn), (Lines{"40 20", "", "x\r"}));
  for (std::size_t size : input_.asked) EXPECT_EQ(size, 1u);
  // Nothing past the Ctrl-Z line was taken.
  EXPECT_EQ(input_.served, std::string("40 20\r\n\r\nx\r\r\n\x1a\n").size());
}

TEST_F(Streams, ConsoleDropsAnUnfinishedLastLine) {
  serve_console("y\nsoil.t");
  EXPECT_EQ(all_lines(kConsoleIn), (Lines{"y"}));
}

TEST_F(Streams, FileKeepsItsLastLineWithoutLineEnd) {
  open_existing(kInputFile, file_with("1 2 3\r\n4 5 6"));
  EXPECT_EQ(all_lines(kInputFile), (Lines{"1 2 3", "4 5 6"}));
}

TEST_F(Streams, CrAloneIsAnOrdinaryCharacter) {
  open_existing(kInputFile, file_with("a\rb\rc\r"));
  EXPECT_EQ(all_lines(kInputFile), (Lines{"a\rb\rc"}));
}

TEST_F(Streams, EndOfFileOffsetFollowsTheDeliveredLines) {
  open_existing(kInputFile, file_with("1 2 3 4 5\n6 7 8 9 10\n11\n"));
  EXPECT_FALSE(at_end_of_file(kInputFile));
  ASSERT_TRUE(get_line(kInputFile));
  EXPECT_FALSE(at_end_of_file(kInputFile));
  ASSERT_TRUE(get_line(kInputFile));
  ASSERT_TRUE(get_line(kInputFile));
  EXPECT_TRUE(at_end_of_file(kInputFile));
}

TEST_F(Streams, EndOfFileTestSeesABlankOrCtrlZLineAsData) {
  for (const char* tail : {"\n", "   \n", "\x1a\n"}) {
    reset_streams_for_testing();
    open_existing(kInputFile, file_with(std::string("1 2 3 4 5\r\n") + tail));
    ASSERT_TRUE(get_line(kInputFile));
    EXPECT_FALSE(at_end_of_file(kInputFile)) << tail;
  }
}

TEST_F(Streams, EmptyFileIsAtItsEndAtOnce) {
  open_existing(kInputFile, file_with(""));
  EXPECT_TRUE(at_end_of_file(kInputFile));
}

TEST_F(Streams, GrowingFileIsFollowed) {
  const std::string path = file_with("1\n");
  open_existing(kInputFile, path);
  ASSERT_TRUE(get_line(kInputFile));
  EXPECT_TRUE(at_end_of_file(kInputFile));
  std::ofstream(path, std::ios::app) << "2\n";
  EXPECT_FALSE(at_end_of_file(kInputFile));
  EXPECT_EQ(get_line(kInputFile).value(), "2");
}

TEST_F(Streams, LinesAcrossTheBlockBoundaryAndLongerThanTheBuffer) {
  const std::string first(kReadBlock - 2, 'a');  // its CR ends the first block, its LF begins the next
  const std::string longest(5 * kReadBlock + 3, 'b');
  open_existing(kInputFile, file_with(first + "\r\n" + longest + "\nlast\n"));
  EXPECT_EQ(all_lines(kInputFile), (Lines{first, longest, "last"}));
  EXPECT_TRUE(at_end_of_file(kInputFile));
}

TEST_F(Streams, FilesAreReadInBlocksAndAShortReadEndsTheLine) {
  // The platform hands the file over in pieces; a piece shorter than asked
  // for has met the file's end for now, so its bytes close a line.
  input_.bytes = std::string(3 * kReadBlock, 'c') + "\nx y";
  input_.pieces = {kReadBlock, kReadBlock, kReadBlock, 3, 1};
  open_existing(kInputFile, file_with("unused"));
  platform::calls().read = fake_read;
  EXPECT_EQ(get_line(kInputFile).value().size(), 3 * kReadBlock);
  EXPECT_EQ(get_line(kInputFile).value(), "x ");
  EXPECT_EQ(get_line(kInputFile).value(), "y");
  for (std::size_t size : input_.asked) EXPECT_LE(size, kReadBlock);
}

TEST_F(Streams, PipeLinesGoOnOverShortReadsAndOnlyAReadOfNothingEndsThem) {
  // Whatever pieces the writer hands over, the lines are those of the bytes;
  // the end-of-file test reads ahead and keeps what it read for the next line.
  const std::string bytes = "40 20\r\n1.4 0 1\n\n10 5";
  const std::vector<std::vector<std::size_t>> layouts = {
      std::vector<std::size_t>(bytes.size(), 1), {3, 5, 7, 1, 2}, {6, 9}, {bytes.size()}};
  for (const std::vector<std::size_t>& pieces : layouts) {
    reset_streams_for_testing();
    input_ = FakeInput{};
    input_.bytes = bytes;
    input_.pieces = pieces;
    platform::calls().open_file = open_fake_pipe;
    open_existing(kInputFile, "in.txt");
    platform::calls().read = fake_read;
    Lines lines;
    while (!at_end_of_file(kInputFile)) lines.emplace_back(get_line(kInputFile).value());
    EXPECT_EQ(lines, (Lines{"40 20", "1.4 0 1", "", "10 5"})) << pieces.size();
    // The writer's end is final: nothing more is asked for.
    const std::size_t reads = input_.asked.size();
    EXPECT_TRUE(at_end_of_file(kInputFile));
    EXPECT_FALSE(get_line(kInputFile));
    EXPECT_EQ(input_.asked.size(), reads);
    for (std::size_t size : input_.asked) EXPECT_LE(size, kReadBlock);
  }
}

TEST_F(Streams, EveryLineAndPieceIsOneWrite) {
  platform::calls().write = fake_write;
  put_line(kConsoleOut, " Do you want? (y/n)", false);
  put_line(kConsoleOut, "", true);
  put_line(kConsoleOut, " row", true);
  EXPECT_EQ(writes_, (Lines{" Do you want? (y/n)", "\r\n", " row\r\n"}));
}

TEST_F(Streams, FirstLineCutsAnOlderLongerFile) {
  const std::string path = dir_ + "/loamcalc.out";
  std::ofstream(path, std::ios::binary) << std::string(10000, 'o');
  open_or_create(kOutputFile, path);
  put_line(kOutputFile, " header", true);
  EXPECT_EQ(read_file(path), " header\r\n");
  put_line(kOutputFile, " row", true);
  close_unit(kOutputFile);
  EXPECT_EQ(read_file(path), " header\r\n row\r\n");
}

// The console's input redirected to a file opened for reading and writing
// (<>file): a line written to unit 5 goes where the reading stopped, and the
// rest of the file stays, since the file is another program's.
TEST_F(Streams, ConsoleInputOnAReadWriteFileIsNeverCut) {
  const std::string path = file_with("first line\nsecond line\n");
  const int saved_stdin = ::dup(platform::kStdin);
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, platform::kStdin), platform::kStdin);
  ::close(fd);
  EXPECT_EQ(get_line(kConsoleIn), "first line");
  put_line(kConsoleIn, "ab", true);
  ::dup2(saved_stdin, platform::kStdin);
  ::close(saved_stdin);
  EXPECT_EQ(read_file(path), "first line\nab\r\nnd line\n");
}

TEST_F(Streams, OpenOrCreateMakesAMissingFile) {
  const std::string path = dir_ + "/new.out";
  open_or_create(kOutputFile, path);
  EXPECT_EQ(connected_name_for_testing(kOutputFile), path);
  close_unit(kOutputFile);
  EXPECT_EQ(connected_name_for_testing(kOutputFile), std::nullopt);
  EXPECT_EQ(read_file(path), "");
}

struct NameCase {
  const char* typed;
  const char* name;
};

TEST_F(Streams, NameLineIsCutOrPaddedToTwelve) {
  const NameCase cases[] = {
      {"soil.txt\n", "soil.txt    "},      {"abcdefghijklmno\n", "abcdefghijkl"},
      {"   data.txt\r\n", "   data.txt "}, {"\n", "            "},
      {"\t,x\n", "\t,x         "},
  };
  for (const NameCase& c : cases) {
    reset_streams_for_testing();
    input_ = FakeInput{};
    serve_console(c.typed);
    EXPECT_EQ(read_name_line(), c.name) << c.typed;
  }
}

}  // namespace
}  // namespace loamcalc
