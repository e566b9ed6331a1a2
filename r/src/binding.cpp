// The R door to the estimator: numeric vectors in, recycled as R's arithmetic
// recycles them and rounded to single precision, estimated in blocks by the
// library's outcome form; the results out as doubles with NA where there is
// no value, the outcomes and texture classes as factors whose levels are the
// library's names. Converts, calls estimate/ and wraps: the model, its checks
// and the texture bounds are never restated here. Nothing here calls R from
// inside the estimate but the check for a user interrupt, on R's own thread
// between the pieces of a long estimate, so no R error can leave it half
// done, and its work may be split over threads.
#include <Rcpp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "estimate/column_names.h"
#include "estimate/outcomes.h"
#include "estimate/plausibility.h"
#include "estimate/texture.h"
#include "estimate/units.h"
#include "file_layers.h"
#include "textio/unit_conversion.h"

namespace {

constexpr std::size_t kBlock = 1024;

// One input, its values used in turn over and over for the samples.
struct Recycled {
  const double* values;
  R_xlen_t length;
};

Recycled recycled(const Rcpp::NumericVector& values) { return {values.begin(), values.size()}; }

// The number of samples of inputs of these lengths: the longest, or none
// when one of them is empty (as in R's arithmetic).
template <std::size_t N>
R_xlen_t recycled_length(const std::array<Recycled, N>& inputs) {
  R_xlen_t n = 0;
  for (const Recycled& in : inputs) {
    if (in.length == 0) return 0;
    n = std::max(n, in.length);
  }
  return n;
}

// The values of samples [first, first + count) of one input, as `convert`
// makes them.
template <typename T, typename Convert>
void take_block(const Recycled& in, R_xlen_t first, std::size_t count, T* out, Convert convert) {
  R_xlen_t at = first % in.length;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = convert(in.values[at]);
    if (++at == in.length) at = 0;
  }
}

// A result as R holds it: a double, NA where the library gives not a number.
double r_value(float value) { return std::isnan(value) ? NA_REAL : static_cast<double>(value); }

Rcpp::CharacterVector name_vector(std::span<const std::string_view> names) {
  Rcpp::CharacterVector vector(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) vector[i] = std::string(names[i]);
  return vector;
}

// An integer vector of 1-based codes made a factor with these levels.
Rcpp::IntegerVector as_factor(Rcpp::IntegerVector codes, std::span<const std::string_view> names) {
  codes.attr("levels") = name_vector(names);
  codes.attr("class") = "factor";
  return codes;
}

// Where the results of the samples go: dul, ll, pesw and ksat, and the
// verdict's factor codes.
struct Results {
  std::array<double*, 4> values;
  int* codes;
};

// Between two pieces of a part of the work: whether to go on. A worker
// thread stops when it is asked to; R's thread goes on, but checks for a
// user interrupt once kInterruptSlice has passed since the last check, and
// throws Rcpp's interrupt when there is one (R_ToplevelExec, so that no
// destructor is skipped), after which the workers are asked to stop and
// joined, and Rcpp raises the interrupt in R.
constexpr auto kInterruptSlice = std::chrono::milliseconds(50);

class Between {
 public:
  static Between on_r_thread() { return Between(std::stop_token(), true); }
  static Between on_worker(std::stop_token token) { return Between(std::move(token), false); }

  bool go_on() {
    if (!r_thread_) return !token_.stop_requested();
    if (const auto now = std::chrono::steady_clock::now(); now >= next_check_) {
      Rcpp::checkUserInterrupt();
      next_check_ = now + kInterruptSlice;
    }
    return true;
  }

 private:
  Between(std::stop_token token, bool r_thread)
      : token_(std::move(token)),
        r_thread_(r_thread),
        next_check_(std::chrono::steady_clock::now() + kInterruptSlice) {}

  std::stop_token token_;
  bool r_thread_;
  std::chrono::steady_clock::time_point next_check_;
};

// The parts of a piece of work, part(k, between) for each part k, run on
// worker threads from the making of this while R's thread is free to do
// other things, until finish(), on R's thread, runs the parts left to it
// and waits for the workers in slices of kInterruptSlice, checking for a
// user interrupt between them. An interrupt leaves by Rcpp's exception; the
// workers are asked to stop and joined when this goes. An exception a
// worker's part throws (std::bad_alloc, say) is kept, and the first thrown
// leaves finish() on R's thread once every worker is done.
class Workers {
 public:
  using Part = std::function<void(std::size_t, Between&)>;

  // Starts parts [first, parts) of `part` on threads of their own; parts
  // below `first` are left to finish().
  Workers(Part part, std::size_t first, std::size_t parts)
      : part_(std::move(part)), left_(first), parts_(parts) {
    threads_.reserve(parts > first ? parts - first : 0);
    for (std::size_t k = first; k < parts; ++k) {
      try {
        threads_.emplace_back([this, k](std::stop_token token) {
          Between between = Between::on_worker(std::move(token));
          std::exception_ptr thrown;
          try {
            part_(k, between);
          } catch (...) {
            thrown = std::current_exception();
          }
          {
            const std::lock_guard lock(mutex_);
            if (thrown && !thrown_) thrown_ = thrown;
            ++done_;
          }
          finished_.notify_one();
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    launched_ = first + threads_.size();
  }

  void finish() {
    Between here = Between::on_r_thread();
    for (std::size_t k = 0; k < left_; ++k) part_(k, here);
    for (std::size_t k = launched_; k < parts_; ++k) part_(k, here);
    std::unique_lock lock(mutex_);
    while (!finished_.wait_for(lock, kInterruptSlice, [&] { return done_ == threads_.size(); })) {
      lock.unlock();
      Rcpp::checkUserInterrupt();
      lock.lock();
    }
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  Part part_;
  std::size_t left_;
  std::size_t parts_;
  std::size_t launched_ = 0;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t done_ = 0;
  std::exception_ptr thrown_;          // the first exception of a worker's part
  std::vector<std::jthread> threads_;  // joined before the above go
};

// Runs every part of `parts`: part 0 on the calling thread, R's, the others
// on worker threads.
void run_parts(std::size_t parts, const Workers::Part& part) { Workers(part, 1, parts).finish(); }

// Estimates samples [begin, end) in blocks, asking `between` before each;
// calls no R function but through it, so any thread may run it.
void estimate_range(const std::array<Recycled, 5>& in, const Results& out, R_xlen_t begin, R_xlen_t end,
                    Between& between) {
  std::array<std::array<float, kBlock>, 5> inputs;
  std::array<std::array<float, kBlock>, 4> values;
  std::array<std::int8_t, kBlock> outcomes;
  for (R_xlen_t first = begin; first < end && between.go_on(); first += static_cast<R_xlen_t>(kBlock)) {
    const std::size_t count = static_cast<std::size_t>(std::min<R_xlen_t>(kBlock, end - first));
    for (std::size_t k = 0; k < in.size(); ++k)
      take_block(in[k], first, count, inputs[k].data(), loamcalc::to_single);
    loamcalc::estimate_outcomes(
        count, {inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data(), inputs[4].data()},
        {values[0].data(), values[1].data(), values[2].data(), values[3].data(), outcomes.data()});
    for (std::size_t i = 0; i < count; ++i) {
      const R_xlen_t at = first + static_cast<R_xlen_t>(i);
      for (std::size_t k = 0; k < values.size(); ++k) out.values[k][at] = r_value(values[k][i]);
      out.codes[at] = outcomes[i] + 1;
    }
  }
}

// The CPUs this process may run on.
R_xlen_t usable_cpus() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

// Splits the samples over up to `threads` threads (0: one per usable CPU),
// none with fewer than kLeastPerThread samples, so that small calls stay on
// the calling thread.
void estimate_all(const std::array<Recycled, 5>& in, const Results& out, R_xlen_t n, R_xlen_t threads) {
  constexpr R_xlen_t kLeastPerThread = 1 << 16;
  if (threads == 0) threads = usable_cpus();
  const R_xlen_t parts = std::clamp<R_xlen_t>(n / kLeastPerThread, 1, threads);
  const R_xlen_t step = (n + parts - 1) / parts;
  run_parts(static_cast<std::size_t>(parts), [&](std::size_t part, Between& between) {
    const R_xlen_t begin = static_cast<R_xlen_t>(part) * step;
    estimate_range(in, out, begin, std::min(n, begin + step), between);
  });
}

// The estimate of every sample: a list of dul, ll, pesw, ksat and verdict.
Rcpp::List estimate_samples(const Rcpp::NumericVector& sand, const Rcpp::NumericVector& clay,
                            const Rcpp::NumericVector& bd, const Rcpp::NumericVector& cf,
                            const Rcpp::NumericVector& oc, R_xlen_t threads) {
  const std::array<Recycled, 5> in{recycled(sand), recycled(clay), recycled(bd), recycled(cf), recycled(oc)};
  const R_xlen_t n = recycled_length(in);
  Rcpp::NumericVector dul(Rcpp::no_init(n)), ll(Rcpp::no_init(n)), pesw(Rcpp::no_init(n)),
      ksat(Rcpp::no_init(n));
  Rcpp::IntegerVector verdict(Rcpp::no_init(n));
  estimate_all(in, {{dul.begin(), ll.begin(), pesw.begin(), ksat.begin()}, verdict.begin()}, n, threads);
  return Rcpp::List::create(Rcpp::Named("dul") = dul, Rcpp::Named("ll") = ll, Rcpp::Named("pesw") = pesw,
                            Rcpp::Named("ksat") = ksat,
                            Rcpp::Named("verdict") = as_factor(verdict, loamcalc::outcome_names()));
}

// The USDA texture class of every texture, NA where there is none.
Rcpp::IntegerVector texture_classes(const Rcpp::NumericVector& sand, const Rcpp::NumericVector& clay) {
  const std::array<Recycled, 2> in{recycled(sand), recycled(clay)};
  const R_xlen_t n = recycled_length(in);
  Rcpp::IntegerVector classes(Rcpp::no_init(n));
  int* codes = classes.begin();
  std::array<std::array<double, kBlock>, 2> parts;
  std::array<loamcalc::TextureClass, kBlock> found;
  const auto same = [](double v) { return v; };
  for (R_xlen_t first = 0; first < n; first += static_cast<R_xlen_t>(kBlock)) {
    const std::size_t count = static_cast<std::size_t>(std::min<R_xlen_t>(kBlock, n - first));
    for (std::size_t k = 0; k < in.size(); ++k) take_block(in[k], first, count, parts[k].data(), same);
    loamcalc::classify_textures(count, parts[0].data(), parts[1].data(), found.data());
    for (std::size_t i = 0; i < count; ++i) {
      const int code = static_cast<int>(found[i]);
      codes[first + static_cast<R_xlen_t>(i)] = code < 0 ? NA_INTEGER : code + 1;
    }
  }
  return as_factor(classes, loamcalc::texture_class_names());
}

// Values of `input` given in `unit`, in the model's unit as R holds them
// (doubles of single-precision values, NA for NaN): the value's decimal text
// with its point moved, read once; organic matter (input "om") becomes
// organic carbon by OM / 1.724. Values already in the model's unit are only
// rounded to single precision, as estimate() rounds them.
Rcpp::NumericVector convert_values(const Rcpp::NumericVector& values, const std::string& input,
                                   const std::string& unit) {
  const std::optional<int> shift = loamcalc::unit_power(input, unit);
  if (!shift) Rcpp::stop("unknown unit '%s' for %s", unit, input);
  Rcpp::NumericVector out(Rcpp::no_init(values.size()));
  for (R_xlen_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    float converted;
    if (input == "om") {
      converted = loamcalc::organic_carbon(v, *shift);
    } else if (*shift == 0) {
      converted = loamcalc::to_single(v);
    } else {
      converted = loamcalc::shifted_value(v, *shift);
    }
    out[i] = r_value(converted);
  }
  return out;
}

// The units' table: a data frame of input, unit and power of ten.
Rcpp::DataFrame unit_rows() {
  const auto table = loamcalc::unit_table();
  Rcpp::CharacterVector input(table.size()), unit(table.size());
  Rcpp::IntegerVector power(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    input[i] = std::string(table[i].input);
    unit[i] = std::string(table[i].unit);
    power[i] = table[i].power;
  }
  return Rcpp::DataFrame::create(Rcpp::Named("input") = input, Rcpp::Named("unit") = unit,
                                 Rcpp::Named("power") = power, Rcpp::Named("stringsAsFactors") = false);
}

// The presets: a list, by preset name, of its units (a named character
// vector) and its nodata value (NULL where it has none).
Rcpp::List preset_list() {
  Rcpp::List presets;
  for (const loamcalc::PresetInfo& p : loamcalc::presets()) {
    Rcpp::CharacterVector units;
    for (const loamcalc::PresetUnit& u : loamcalc::preset_units())
      if (u.preset == p.name) units.push_back(std::string(u.unit), std::string(u.input));
    presets.push_back(
        Rcpp::List::create(Rcpp::Named("units") = units,
                           Rcpp::Named("nodata") = p.nodata ? Rcpp::wrap(*p.nodata) : R_NilValue),
        std::string(p.name));
  }
  return presets;
}

// A tally of many samples (estimate/plausibility.h) that R holds between
// calls, as an external pointer the garbage collector frees.
loamcalc::Tally& tally_of(SEXP pointer) {
  if (TYPEOF(pointer) != EXTPTRSXP) Rcpp::stop("not a tally");
  auto* tally = static_cast<loamcalc::Tally*>(R_ExternalPtrAddr(pointer));
  if (tally == nullptr) Rcpp::stop("not a tally");
  return *tally;
}

void free_tally(SEXP pointer) {
  delete static_cast<loamcalc::Tally*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

SEXP new_tally() {
  auto tally = std::make_unique<loamcalc::Tally>();
  SEXP pointer = PROTECT(R_MakeExternalPtr(tally.release(), R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, free_tally, TRUE);
  UNPROTECT(1);
  return pointer;
}

// Adds the samples of five inputs in the model's units, recycled as the
// estimate recycles them, and their verdicts (the factor's codes).
void add_to_tally(loamcalc::Tally& tally, const std::array<Recycled, 5>& in,
                  const Rcpp::IntegerVector& verdict) {
  const R_xlen_t n = std::min(recycled_length(in), verdict.size());
  std::array<std::array<float, kBlock>, 5> inputs;
  std::array<std::int8_t, kBlock> outcomes;
  for (R_xlen_t first = 0; first < n; first += static_cast<R_xlen_t>(kBlock)) {
    const std::size_t count = static_cast<std::size_t>(std::min<R_xlen_t>(kBlock, n - first));
    for (std::size_t k = 0; k < in.size(); ++k)
      take_block(in[k], first, count, inputs[k].data(), loamcalc::to_single);
    for (std::size_t i = 0; i < count; ++i) {
      const int code = verdict[first + static_cast<R_xlen_t>(i)];
      outcomes[i] = static_cast<std::int8_t>(code == NA_INTEGER ? -1 : code - 1);
    }
    loamcalc::tally_samples(
        tally, count,
        {inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data(), inputs[4].data()},
        outcomes.data());
  }
}

// One input of a raster's block as the block estimate converts it: its
// power of ten to the model's unit, whether it is organic matter, and for
// whole values from -32768 to 65535 (what 8- and 16-bit cells hold) the
// conversion of each, made once.
struct BlockInput {
  int power = 0;
  bool organic_matter = false;
  std::vector<float> small;  // the value v at v + kSmallLeast; empty where no conversion is needed

  static constexpr int kSmallLeast = -32768;
  static constexpr int kSmallCount = 65536 + 32768;

  float convert(double value) const {
    if (small.empty()) return loamcalc::to_single(value);
    if (value >= kSmallLeast && value < kSmallLeast + kSmallCount && value == std::floor(value))
      return small[static_cast<std::size_t>(static_cast<int>(value) - kSmallLeast)];
    return slow(value);
  }
  float slow(double value) const {
    return organic_matter ? loamcalc::organic_carbon(value, power) : loamcalc::shifted_value(value, power);
  }
};

BlockInput block_input(const std::string& input, const std::string& unit) {
  BlockInput in;
  in.organic_matter = input == "om";
  if (!unit.empty()) {
    const std::optional<int> power = loamcalc::unit_power(input, unit);
    if (!power) Rcpp::stop("unknown unit '%s' for %s", unit, input);
    in.power = *power;
  }
  if (in.power != 0 || in.organic_matter) {
    in.small.resize(BlockInput::kSmallCount);
    for (int i = 0; i < BlockInput::kSmallCount; ++i)
      in.small[static_cast<std::size_t>(i)] = in.slow(i + BlockInput::kSmallLeast);
  }
  return in;
}

// Where one call of the block estimate reads and writes: the block's n cells
// of five layers, one after another (as terra reads them), and the four
// values' layers one after another and the outcome codes (as terra writes
// them).
struct Block {
  const double* cells;
  std::size_t n;
  const std::array<BlockInput, 5>* inputs;
  std::optional<double> nodata;
  double* values;
  int* verdict;
};

// Cells [begin, end) of a block: converted, estimated and tallied into
// `tally`, asking `between` before each piece. Calls no R function but
// through it.
void estimate_cells(const Block& b, std::size_t begin, std::size_t end, loamcalc::Tally& tally,
                    Between& between) {
  std::array<std::array<float, kBlock>, 5> in;
  std::array<std::array<float, kBlock>, 4> out;
  std::array<std::int8_t, kBlock> outcome;
  for (std::size_t first = begin; first < end && between.go_on(); first += kBlock) {
    const std::size_t count = std::min(kBlock, end - first);
    for (std::size_t k = 0; k < 5; ++k) {
      const double* layer = b.cells + k * b.n + first;
      const BlockInput& input = (*b.inputs)[k];
      for (std::size_t i = 0; i < count; ++i) {
        const double v = layer[i];
        in[k][i] = std::isnan(v) || (b.nodata && v == *b.nodata) ? std::numeric_limits<float>::quiet_NaN()
                                                                 : input.convert(v);
      }
    }
    const loamcalc::SampleColumns columns{in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                                          in[4].data()};
    loamcalc::estimate_outcomes(count, columns,
                                {out[0].data(), out[1].data(), out[2].data(), out[3].data(), outcome.data()});
    loamcalc::tally_samples(tally, count, columns, outcome.data());
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t i = 0; i < count; ++i) b.values[k * b.n + first + i] = r_value(out[k][i]);
    for (std::size_t i = 0; i < count; ++i) b.verdict[first + i] = outcome[i];
  }
}

// The number of parts a block of n cells in rows of `columns` is estimated
// in: one a thread, up to `threads`, none with fewer than kLeastPerThread
// cells or less than a row.
std::size_t block_parts(std::size_t n, std::size_t columns, std::size_t threads) {
  constexpr std::size_t kLeastPerThread = 1 << 15;
  return std::clamp<std::size_t>(std::min(n / kLeastPerThread, n / columns), 1,
                                 std::max<std::size_t>(threads, 1));
}

// Part `part` of `parts` of a block in whole rows of `columns` cells: its
// cells first filled by fill(part, first_row, end_row), which says whether
// they could be, then estimated into the part's tally.
template <typename Fill>
Workers::Part block_part(const Block& b, std::size_t columns, std::size_t parts,
                         std::vector<loamcalc::Tally>& tallies, Fill fill) {
  const std::size_t rows = b.n / columns;
  const std::size_t step = (rows + parts - 1) / parts;
  return [&b, &tallies, columns, rows, step, fill](std::size_t part, Between& between) {
    const std::size_t first = std::min(rows, part * step);
    const std::size_t end = std::min(rows, first + step);
    if (fill(part, first, end)) estimate_cells(b, first * columns, end * columns, tallies[part], between);
  };
}

void merge_tallies(loamcalc::Tally& tally, const std::vector<loamcalc::Tally>& tallies) {
  for (const loamcalc::Tally& t : tallies) loamcalc::merge_tally(tally, t);
}

// The whole block, its cells already there, on up to `threads` threads,
// each with a tally of its own, merged into `tally` at the end.
void estimate_block(const Block& b, std::size_t threads, loamcalc::Tally& tally) {
  const std::size_t parts = block_parts(b.n, 1, threads);
  std::vector<loamcalc::Tally> tallies(parts);
  run_parts(parts,
            block_part(b, 1, parts, tallies, [](std::size_t, std::size_t, std::size_t) { return true; }));
  merge_tallies(tally, tallies);
}

// The inputs (their names) in their units ("" for the model's) as the block
// estimate converts them.
std::array<BlockInput, 5> block_inputs(SEXP inputs, SEXP units) {
  const auto names = Rcpp::as<std::vector<std::string>>(inputs);
  const auto given = Rcpp::as<std::vector<std::string>>(units);
  if (names.size() != 5 || given.size() != 5) Rcpp::stop("a block has five layers");
  std::array<BlockInput, 5> in;
  for (std::size_t k = 0; k < 5; ++k) in[k] = block_input(names[k], given[k]);
  return in;
}

std::optional<double> nodata_of(SEXP nodata) {
  if (Rf_isNull(nodata)) return std::nullopt;
  return Rcpp::as<double>(nodata);
}

// A block's results as R gets them: the four values' layers one after
// another as one double vector, and the outcome codes.
struct BlockResults {
  Rcpp::NumericVector values;
  Rcpp::IntegerVector verdict;
  explicit BlockResults(std::size_t n)
      : values(Rcpp::no_init(static_cast<R_xlen_t>(4 * n))),
        verdict(Rcpp::no_init(static_cast<R_xlen_t>(n))) {}
  Rcpp::List list() const {
    return Rcpp::List::create(Rcpp::Named("values") = values, Rcpp::Named("verdict") = verdict);
  }
};

// A block of a raster's rows being read from the files and estimated on
// worker threads (on R's thread, when finished, where there is one thread)
// while R writes the block before.
struct RowsJob {
  RowsJob(std::size_t n, std::array<BlockInput, 5> inputs) : out(n), in(std::move(inputs)), cells(5 * n) {}
  BlockResults out;
  std::array<BlockInput, 5> in;
  std::vector<double> cells;  // the rows read: layer k of the n cells from k * n
  Block block{};
  std::vector<loamcalc::Tally> tallies;
  std::vector<std::string> failures;
  std::unique_ptr<Workers> workers;  // the last: stopped and joined first
};

// A raster's layers read from their files (file_layers.h) and estimated a
// block ahead, the block started handed over when it is finished. R holds it
// between calls, as an external pointer the garbage collector frees.
struct RasterRows {
  RasterRows(std::vector<loamcalc_r::FileLayer> layers, int rows, int columns)
      : files(std::move(layers), rows, columns) {}
  loamcalc_r::FileLayers files;
  std::unique_ptr<RowsJob> pending;
  void close() {
    pending.reset();
    files.close();
  }
};

RasterRows& rows_of(SEXP pointer) {
  if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrAddr(pointer) == nullptr) Rcpp::stop("not an open reader");
  return *static_cast<RasterRows*>(R_ExternalPtrAddr(pointer));
}

void free_rows(SEXP pointer) {
  delete static_cast<RasterRows*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

}  // namespace

// The entry points R calls (.Call), registered below. Inputs arrive as
// double vectors (the R code coerces them), the number of threads as a
// whole number, 0 for one per usable CPU.
extern "C" {

SEXP loamcalc_estimate(SEXP sand, SEXP clay, SEXP bd, SEXP cf, SEXP oc, SEXP threads) {
  BEGIN_RCPP
  return estimate_samples(sand, clay, bd, cf, oc, static_cast<R_xlen_t>(Rcpp::as<double>(threads)));
  END_RCPP
}

SEXP loamcalc_texture_class(SEXP sand, SEXP clay) {
  BEGIN_RCPP
  return texture_classes(sand, clay);
  END_RCPP
}

SEXP loamcalc_usable_cpus() {
  BEGIN_RCPP
  return Rcpp::wrap(static_cast<int>(std::min<R_xlen_t>(usable_cpus(), 1 << 20)));
  END_RCPP
}

SEXP loamcalc_outcome_names() {
  BEGIN_RCPP
  return name_vector(loamcalc::outcome_names());
  END_RCPP
}

SEXP loamcalc_outcome_meanings() {
  BEGIN_RCPP
  Rcpp::CharacterVector meanings;
  for (const loamcalc::OutcomeInfo& o : loamcalc::outcome_table()) meanings.push_back(std::string(o.meaning));
  return meanings;
  END_RCPP
}

SEXP loamcalc_convert(SEXP values, SEXP input, SEXP unit) {
  BEGIN_RCPP
  return convert_values(values, Rcpp::as<std::string>(input), Rcpp::as<std::string>(unit));
  END_RCPP
}

SEXP loamcalc_unit_table() {
  BEGIN_RCPP
  return unit_rows();
  END_RCPP
}

SEXP loamcalc_unit_presets() {
  BEGIN_RCPP
  return preset_list();
  END_RCPP
}

// The column names of national soil databases: a data frame of column and input.
SEXP loamcalc_column_aliases() {
  BEGIN_RCPP
  const auto aliases = loamcalc::column_aliases();
  Rcpp::CharacterVector column(aliases.size()), input(aliases.size());
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    column[i] = std::string(aliases[i].column);
    input[i] = std::string(aliases[i].ours);
  }
  return Rcpp::DataFrame::create(Rcpp::Named("column") = column, Rcpp::Named("input") = input,
                                 Rcpp::Named("stringsAsFactors") = false);
  END_RCPP
}

// The power of ten of a unit for an input, NA where the table has none.
SEXP loamcalc_unit_power(SEXP input, SEXP unit) {
  BEGIN_RCPP
  const std::optional<int> power =
      loamcalc::unit_power(Rcpp::as<std::string>(input), Rcpp::as<std::string>(unit));
  return Rcpp::wrap(power ? *power : NA_INTEGER);
  END_RCPP
}

// A raster's block: its cells of five layers (a double vector, layer after
// layer, as terra reads them), the inputs they hold (sand, clay, bd, cf and
// oc or om) and the units they are in ("" for the model's), the value that
// marks a missing cell (NULL for none), the threads and the tally that the
// block is added to. Returns the four values' layers, one after another, as
// one double vector and the outcome codes as an integer vector.
SEXP loamcalc_estimate_block(SEXP cells, SEXP inputs, SEXP units, SEXP nodata, SEXP threads, SEXP tally) {
  BEGIN_RCPP
  const Rcpp::NumericVector values(cells);
  const std::array<BlockInput, 5> in = block_inputs(inputs, units);
  if (values.size() % 5 != 0) Rcpp::stop("a block has five layers");
  const auto n = static_cast<std::size_t>(values.size() / 5);
  BlockResults out(n);
  const Block block{values.begin(), n, &in, nodata_of(nodata), out.values.begin(), out.verdict.begin()};
  estimate_block(block, static_cast<std::size_t>(Rcpp::as<double>(threads)), tally_of(tally));
  return out.list();
  END_RCPP
}

// A reader of a raster's five input layers from their files (a character
// vector of files, an integer vector of bands, a double vector of the
// layers' own flags, NaN for none) of `rows` x `columns` cells; or, where
// terra's reading must be used, why (a string).
SEXP loamcalc_reader_open(SEXP files, SEXP bands, SEXP flags, SEXP rows, SEXP columns) {
  BEGIN_RCPP
  const auto names = Rcpp::as<std::vector<std::string>>(files);
  const auto numbers = Rcpp::as<std::vector<int>>(bands);
  const auto marks = Rcpp::as<std::vector<double>>(flags);
  if (names.size() != 5 || numbers.size() != 5 || marks.size() != 5) Rcpp::stop("a reader reads five layers");
  std::vector<loamcalc_r::FileLayer> layers;
  for (std::size_t k = 0; k < 5; ++k) layers.push_back({names[k], numbers[k], marks[k]});
  auto reader = std::make_unique<RasterRows>(std::move(layers), Rcpp::as<int>(rows), Rcpp::as<int>(columns));
  if (const std::string why = reader->files.unreadable(); !why.empty()) return Rcpp::wrap(why);
  SEXP pointer = PROTECT(R_MakeExternalPtr(reader.release(), R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, free_rows, TRUE);
  UNPROTECT(1);
  return pointer;
  END_RCPP
}

// Stops the block being estimated, if any, and closes the reader's files
// (the reader is freed when R lets it go).
SEXP loamcalc_reader_close(SEXP reader) {
  BEGIN_RCPP
  rows_of(reader).close();
  return R_NilValue;
  END_RCPP
}

// Starts reading and estimating rows [first, first + count) (from 0) of a
// reader's raster on up to `threads` threads, each reading its own rows; the
// inputs, units and nodata as for loamcalc_estimate_block.
SEXP loamcalc_rows_start(SEXP reader, SEXP first, SEXP count, SEXP inputs, SEXP units, SEXP nodata,
                         SEXP threads) {
  BEGIN_RCPP
  RasterRows& rows = rows_of(reader);
  if (rows.pending) Rcpp::stop("a block is being estimated");
  loamcalc_r::FileLayers& files = rows.files;
  const int first_row = Rcpp::as<int>(first);
  const auto columns = static_cast<std::size_t>(files.columns());
  const std::size_t n = static_cast<std::size_t>(Rcpp::as<int>(count)) * columns;
  const auto most = static_cast<std::size_t>(Rcpp::as<double>(threads));
  auto job = std::make_unique<RowsJob>(n, block_inputs(inputs, units));
  job->block = Block{job->cells.data(),       n, &job->in, nodata_of(nodata), job->out.values.begin(),
                     job->out.verdict.begin()};
  const std::size_t parts = block_parts(n, columns, most);
  job->tallies.resize(parts);
  job->failures.resize(parts);
  files.make_room(parts);
  auto fill = [&files, cells = job->cells.data(), failures = &job->failures, first_row, n](
                  std::size_t part, std::size_t from, std::size_t to) {
    (*failures)[part] = files.read(part, first_row, first_row + static_cast<int>(from),
                                   first_row + static_cast<int>(to), cells, n);
    return (*failures)[part].empty();
  };
  job->workers = std::make_unique<Workers>(block_part(job->block, columns, parts, job->tallies, fill),
                                           most > 1 ? 0 : parts, parts);
  rows.pending = std::move(job);
  return R_NilValue;
  END_RCPP
}

// Finishes the block started, adds it to the tally and returns it as
// loamcalc_estimate_block does.
SEXP loamcalc_rows_finish(SEXP reader, SEXP tally) {
  BEGIN_RCPP
  RasterRows& rows = rows_of(reader);
  if (!rows.pending) Rcpp::stop("no block is being estimated");
  const std::unique_ptr<RowsJob> job = std::move(rows.pending);
  job->workers->finish();
  for (const std::string& failure : job->failures)
    if (!failure.empty()) Rcpp::stop(failure);
  merge_tallies(tally_of(tally), job->tallies);
  return job->out.list();
  END_RCPP
}

// For the tests: runs two parts, the one on a worker thread throwing
// std::bad_alloc, as a worker's read may; R gets it as an error.
SEXP loamcalc_throw_on_worker() {
  BEGIN_RCPP
  run_parts(2, [](std::size_t part, Between&) {
    if (part == 1) throw std::bad_alloc();
  });
  return R_NilValue;
  END_RCPP
}

SEXP loamcalc_tally_new() {
  BEGIN_RCPP
  return new_tally();
  END_RCPP
}

SEXP loamcalc_tally_add(SEXP tally, SEXP sand, SEXP clay, SEXP bd, SEXP cf, SEXP oc, SEXP verdict) {
  BEGIN_RCPP
  const Rcpp::NumericVector s(sand), c(clay), b(bd), f(cf), o(oc);
  add_to_tally(tally_of(tally), {recycled(s), recycled(c), recycled(b), recycled(f), recycled(o)}, verdict);
  return R_NilValue;
  END_RCPP
}

// The tally's findings for the inputs given in these units (two character
// vectors: the inputs and their units), one line each.
SEXP loamcalc_tally_findings(SEXP tally, SEXP inputs, SEXP units) {
  BEGIN_RCPP
  const auto names = Rcpp::as<std::vector<std::string>>(inputs);
  const auto given = Rcpp::as<std::vector<std::string>>(units);
  std::map<std::string, std::string> given_units;
  for (std::size_t i = 0; i < names.size() && i < given.size(); ++i) given_units[names[i]] = given[i];
  return Rcpp::wrap(loamcalc::tally_findings(tally_of(tally), given_units));
  END_RCPP
}

}  // extern "C"

namespace {
// R registers every entry point as a DL_FUNC; the cast through void (*)()
// says that the change of type is meant.
template <typename Function>
DL_FUNC entry_point(Function* function) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}
}  // namespace

extern "C" void R_init_loamcalc(DllInfo* dll) {
  static const R_CallMethodDef kCalls[] = {
      {"loamcalc_estimate", entry_point(&loamcalc_estimate), 6},
      {"loamcalc_texture_class", entry_point(&loamcalc_texture_class), 2},
      {"loamcalc_outcome_names", entry_point(&loamcalc_outcome_names), 0},
      {"loamcalc_usable_cpus", entry_point(&loamcalc_usable_cpus), 0},
      {"loamcalc_outcome_meanings", entry_point(&loamcalc_outcome_meanings), 0},
      {"loamcalc_convert", entry_point(&loamcalc_convert), 3},
      {"loamcalc_unit_table", entry_point(&loamcalc_unit_table), 0},
      {"loamcalc_unit_presets", entry_point(&loamcalc_unit_presets), 0},
      {"loamcalc_column_aliases", entry_point(&loamcalc_column_aliases), 0},
      {"loamcalc_unit_power", entry_point(&loamcalc_unit_power), 2},
      {"loamcalc_estimate_block", entry_point(&loamcalc_estimate_block), 6},
      {"loamcalc_reader_open", entry_point(&loamcalc_reader_open), 5},
      {"loamcalc_reader_close", entry_point(&loamcalc_reader_close), 1},
      {"loamcalc_rows_start", entry_point(&loamcalc_rows_start), 7},
      {"loamcalc_rows_finish", entry_point(&loamcalc_rows_finish), 2},
      {"loamcalc_throw_on_worker", entry_point(&loamcalc_throw_on_worker), 0},
      {"loamcalc_tally_new", entry_point(&loamcalc_tally_new), 0},
      {"loamcalc_tally_add", entry_point(&loamcalc_tally_add), 7},
      {"loamcalc_tally_findings", entry_point(&loamcalc_tally_findings), 3},
      {nullptr, nullptr, 0},
  };
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
