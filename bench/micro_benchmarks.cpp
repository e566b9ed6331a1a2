// Micro-benchmarks of the per-record work of a batch run, each over inputs
// like those of a survey file, step by step: number reading, fixed-point
// editing of the result row's fields (by edit_fixed and by the row editor),
// the read of one record (by the free-format reader, and by the one-pass
// scanner of plain records the batch uses), the check and the estimate, and
// the result row, written through its layout (to a sink that keeps nothing)
// and built as the batch builds it, as a fixed row; and the batch's read
// ahead of 256 records, with its checks and estimate in columns alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "estimate/soil_model.h"
#include "run/records_ahead.h"
#include "textio/edit_fixed.h"
#include "textio/edit_row.h"
#include "textio/free_format.h"
#include "textio/line_layout.h"
#include "textio/parse_real.h"
#include "textio/plain_record.h"
#include "textio/streams.h"

namespace loamcalc {
namespace {

// Numbers as they stand in batch files, and a few longer forms.
constexpr std::array<std::string_view, 8> kShortNumbers = {"45.3", "22",   "1.42", "0",
                                                           "12",   "0.87", "7.5",  "3.90"};
constexpr std::array<std::string_view, 4> kOtherNumbers = {"1.5E+2", "0.123456789012", "-2.5d-3",
                                                           "340282356779733661637539395458142568448"};

void BM_ParseRealShort(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_real(kShortNumbers[i++ % kShortNumbers.size()]));
  }
}
BENCHMARK(BM_ParseRealShort);

void BM_ParseRealOther(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_real(kOtherNumbers[i++ % kOtherNumbers.size()]));
  }
}
BENCHMARK(BM_ParseRealOther);

// The nine fields of a result row, with typical values.
struct FieldCase {
  float x;
  int w;
  int d;
};
constexpr std::array<FieldCase, 9> kRowFields = {{
    {45.3f, 4, 1},
    {22.1f, 4, 1},
    {1.42f, 4, 2},
    {12.0f, 5, 2},
    {0.87f, 5, 2},
    {0.2331f, 5, 3},
    {0.1118f, 5, 3},
    {0.1213f, 5, 3},
    {137.2f, 5, 0},
}};

void BM_EditFixedRowFields(benchmark::State& state) {
  std::array<char, 8> field{};
  std::size_t i = 0;
  for (auto _ : state) {
    const FieldCase& c = kRowFields[i++ % kRowFields.size()];
    edit_fixed(c.x, c.w, c.d, field);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_EditFixedRowFields);

// The same nine fields by the row editor, each with its shape built in.
void BM_RowEditorFields(benchmark::State& state) {
  std::array<char, 64> row{};
  std::array<float, kRowFields.size()> x{};
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = kRowFields[i].x;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    edit_row_field<4, 1>(x[0], row.data());
    edit_row_field<4, 1>(x[1], row.data() + 5);
    edit_row_field<4, 2>(x[2], row.data() + 10);
    edit_row_field<5, 2>(x[3], row.data() + 15);
    edit_row_field<5, 2>(x[4], row.data() + 21);
    edit_row_field<5, 3>(x[5], row.data() + 27);
    edit_row_field<5, 3>(x[6], row.data() + 33);
    edit_row_field<5, 3>(x[7], row.data() + 39);
    edit_row_field<5, 0>(x[8], row.data() + 45);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_RowEditorFields);

void BM_EditFixedWideField(benchmark::State& state) {
  std::array<char, 48> field{};
  for (auto _ : state) {
    edit_fixed(3.14159274f, 40, 30, field);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_EditFixedWideField);

// One record's line, handed out again for every read.
constexpr std::array<std::string_view, 4> kRecordLines = {
    "74.3 12.1 1.66\t0, 0.87", "27\t8.2  1.54 15 1.18", "48, 30.6, 1.09\t37  3.37", " 31.7 35, 1.20 0 3.34"};

struct OneLine {
  std::string_view line;
  bool taken = false;
};

std::optional<std::string_view> give_line(void* context) {
  auto& source = *static_cast<OneLine*>(context);
  if (source.taken) return std::nullopt;
  source.taken = true;
  return source.line;
}

void BM_ReadFreeRecord(benchmark::State& state) {
  SoilSample s;
  const ReadTarget targets[] = {ReadTarget::of(s.sand), ReadTarget::of(s.clay), ReadTarget::of(s.bd),
                                ReadTarget::of(s.cf), ReadTarget::of(s.oc)};
  std::size_t i = 0;
  for (auto _ : state) {
    OneLine source{kRecordLines[i++ % kRecordLines.size()]};
    benchmark::DoNotOptimize(read_free_from({give_line, &source}, targets));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ReadFreeRecord);

// The same lines as the stream layer holds them: LF after each, and the
// sentinel LF after the bytes.
struct BufferedLine {
  std::string bytes;
  explicit BufferedLine(std::string_view line) : bytes(line) { bytes += "\n\n"; }
  const char* begin() const { return bytes.data(); }
  const char* end() const { return bytes.data() + bytes.size() - 1; }
};

void BM_ScanPlainRecord(benchmark::State& state) {
  const std::array<BufferedLine, 4> lines = {BufferedLine(kRecordLines[0]), BufferedLine(kRecordLines[1]),
                                             BufferedLine(kRecordLines[2]), BufferedLine(kRecordLines[3])};
  std::array<float, 5> values{};
  std::size_t i = 0;
  for (auto _ : state) {
    const BufferedLine& line = lines[i++ % lines.size()];
    benchmark::DoNotOptimize(scan_plain_record(line.begin(), line.end(), values));
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ScanPlainRecord);

constexpr std::array<SoilSample, 4> kSamples = {{
    {74.3f, 12.1f, 1.66f, 0.0f, 0.87f},
    {27.0f, 8.2f, 1.54f, 15.0f, 1.18f},
    {48.0f, 30.6f, 1.09f, 37.0f, 3.37f},
    {31.7f, 35.0f, 1.20f, 0.0f, 3.34f},
}};

void BM_EstimateLimits(benchmark::State& state) {
  WaterLimits w;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(estimate_limits(kSamples[i++ % kSamples.size()], w));
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_EstimateLimits);

void BM_CheckAndEstimate(benchmark::State& state) {
  WaterLimits w;
  std::size_t i = 0;
  for (auto _ : state) {
    const SoilSample& s = kSamples[i++ % kSamples.size()];
    benchmark::DoNotOptimize(check_sample(s) == SampleVerdict::accepted && estimate_limits(s, w));
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_CheckAndEstimate);

// Columns of 256 samples, the batch's reading ahead at its fullest.
struct SampleBlock {
  static constexpr std::size_t kCount = 256;
  float sand[kCount], clay[kCount], bd[kCount], cf[kCount], oc[kCount];
  SampleBlock() {
    for (std::size_t i = 0; i < kCount; ++i) {
      const SoilSample& s = kSamples[i % kSamples.size()];
      sand[i] = s.sand, clay[i] = s.clay, bd[i] = s.bd, cf[i] = s.cf, oc[i] = s.oc;
    }
  }
  SampleColumns columns() const { return {sand, clay, bd, cf, oc}; }
};

void BM_CheckColumns(benchmark::State& state) {
  const SampleBlock block;
  SampleVerdict verdicts[SampleBlock::kCount];
  for (auto _ : state) {
    check_columns(SampleBlock::kCount, block.columns(), verdicts);
    benchmark::DoNotOptimize(verdicts);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SampleBlock::kCount));
}
BENCHMARK(BM_CheckColumns);

void BM_EstimateColumns(benchmark::State& state) {
  const SampleBlock block;
  static float dul[SampleBlock::kCount], ll[SampleBlock::kCount], pesw[SampleBlock::kCount],
      ksat[SampleBlock::kCount];
  static bool failed[SampleBlock::kCount];
  for (auto _ : state) {
    estimate_columns(SampleBlock::kCount, block.columns(), {dul, ll, pesw, ksat, failed});
    benchmark::DoNotOptimize(dul);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * SampleBlock::kCount));
}
BENCHMARK(BM_EstimateColumns);

// The batch's read ahead of 256 records of a survey file's lines already in
// the input buffer: scanned, checked, estimated and edited into their lines
// (it takes none of them, so every call reads the same ones).
void BM_ReadAhead(benchmark::State& state) {
  char path[] = "/tmp/loamcalc-micro-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    file << "74.3 12.1 1.66 0 0.87\n";
    for (std::size_t i = 0; i < RecordsAhead::kMax; ++i) {
      file << kRecordLines[i % kRecordLines.size()] << "\n";
    }
  }
  open_existing(kInputFile, path);
  get_line(kInputFile);  // the first block into the buffer
  const ConnectedUnit input = connected_unit(kInputFile);
  static RecordsAhead ahead;
  SoilSample last;
  for (auto _ : state) {
    read_ahead(input, last, ahead);
    benchmark::DoNotOptimize(ahead.bytes);
  }
  if (ahead.count != RecordsAhead::kMax) state.SkipWithError("the lines were not all read ahead");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * RecordsAhead::kMax);
  close_unit(kInputFile);
  std::remove(path);
}
BENCHMARK(BM_ReadAhead);

// The batch run's result row: 2(1X F4.1), 1X F4.2, 2(1X F5.2), 3(1X F5.3), 1X F5.0.
constexpr LayoutElement kBlankF41[] = {nx(1), fixed(4, 1)};
constexpr LayoutElement kBlankF52[] = {nx(1), fixed(5, 2)};
constexpr LayoutElement kBlankF53[] = {nx(1), fixed(5, 3)};
constexpr LayoutElement kResultRow[] = {
    group(2, kBlankF41), nx(1), fixed(4, 2), group(2, kBlankF52), group(3, kBlankF53), nx(1), fixed(5, 0),
};

void keep_nothing(void*, std::string_view text, bool) { benchmark::DoNotOptimize(text.data()); }

void BM_WriteResultRow(benchmark::State& state) {
  std::array<LayoutValue, kRowFields.size()> values{};
  for (std::size_t i = 0; i < kRowFields.size(); ++i) values[i] = LayoutValue::of(kRowFields[i].x);
  for (auto _ : state) write_layout_to({keep_nothing, nullptr}, kResultRow, values);
}
BENCHMARK(BM_WriteResultRow);

void BM_FixedResultRow(benchmark::State& state) {
  std::array<float, kRowFields.size()> values{};
  for (std::size_t i = 0; i < kRowFields.size(); ++i) values[i] = kRowFields[i].x;
  for (auto _ : state) {
    benchmark::DoNotOptimize(values);
    const FixedRowLine line = fixed_row_line<kResultRow>(values);
    benchmark::DoNotOptimize(line.chars);
  }
}
BENCHMARK(BM_FixedResultRow);

}  // namespace
}  // namespace loamcalc

BENCHMARK_MAIN();
