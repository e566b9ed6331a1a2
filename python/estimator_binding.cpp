// The Python door to the estimator: flat float32 arrays in, the estimator's
// results and a verdict code per sample out. Converts, calls the estimator of
// estimate/ and wraps; the model itself is never restated here. Broadcasting
// and the named result live in the package's Python code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "estimate/soil_model.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// The verdict codes of the module: the estimator's verdicts in their order,
// then the two outcomes that only a caller without the math handler sees.
constexpr std::int8_t kOverflow = 5;      // the exponential overflowed
constexpr std::int8_t kMissingValue = 6;  // an input is NaN

// One input: n values, or one value that stands for all n.
struct Column {
  const float* values;
  bool single;
};

struct Outputs {
  float* dul;
  float* ll;
  float* pesw;
  float* ksat;
  std::int8_t* verdict;
};

// Estimates samples [begin, end) in blocks: the estimator's column form on
// each block, then the verdicts. A sample with no estimate (rejected, an input
// missing, an overflow) has NaN in all four values; one whose DUL is not above
// 0 has NaN as Ksat.
void estimate_range(const Column (&in)[5], const Outputs& out, std::size_t begin, std::size_t end) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr std::size_t kBlock = 1024;
  // An input of one value stands for all: a block of copies of it.
  std::array<float, kBlock> copies[5];
  for (int k = 0; k < 5; ++k)
    if (in[k].single) copies[k].fill(in[k].values[0]);
  bool exp_failed[kBlock];

  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t count = std::min(kBlock, end - first);
    const float* column[5];
    for (int k = 0; k < 5; ++k) column[k] = in[k].single ? copies[k].data() : in[k].values + first;
    loamcalc::estimate_columns(
        count, {column[0], column[1], column[2], column[3], column[4]},
        {out.dul + first, out.ll + first, out.pesw + first, out.ksat + first, exp_failed});

    for (std::size_t i = 0; i < count; ++i) {
      const loamcalc::SoilSample sample{column[0][i], column[1][i], column[2][i], column[3][i], column[4][i]};
      std::int8_t verdict;
      if (std::isnan(sample.sand) || std::isnan(sample.clay) || std::isnan(sample.bd) ||
          std::isnan(sample.cf) || std::isnan(sample.oc)) {
        verdict = kMissingValue;
      } else if (const loamcalc::SampleVerdict checked = loamcalc::check_sample(sample);
                 checked != loamcalc::SampleVerdict::accepted) {
        verdict = static_cast<std::int8_t>(checked);
      } else if (exp_failed[i]) {
        verdict = kOverflow;  // with no NaN input, the exponential's one possible failure
      } else {
        verdict = static_cast<std::int8_t>(loamcalc::SampleVerdict::accepted);
      }
      const std::size_t at = first + i;
      out.verdict[at] = verdict;
      if (verdict != 0) {
        out.dul[at] = out.ll[at] = out.pesw[at] = out.ksat[at] = kNaN;
      } else if (!(out.dul[at] > 0)) {
        out.ksat[at] = kNaN;  // no Ksat exists
      }
    }
  }
}

// Splits the samples over up to `threads` threads, none with fewer than a
// block of samples, so that small calls stay on the calling thread.
void estimate_all(const Column (&in)[5], const Outputs& out, std::size_t n, std::size_t threads) {
  constexpr std::size_t kLeastPerThread = 1 << 16;
  const std::size_t parts =
      std::clamp<std::size_t>(n / kLeastPerThread, 1, std::max<std::size_t>(threads, 1));
  if (parts == 1) return estimate_range(in, out, 0, n);
  std::vector<std::jthread> workers;
  workers.reserve(parts - 1);
  const std::size_t step = (n + parts - 1) / parts;
  std::size_t begin = step;
  for (; begin < n; begin += step) {
    try {
      workers.emplace_back(
          [&in, &out, begin, end = std::min(n, begin + step)] { estimate_range(in, out, begin, end); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the calling thread does the rest
    }
  }
  estimate_range(in, out, 0, std::min(n, step));
  if (begin < n) estimate_range(in, out, begin, n);
}

py::tuple estimate_flat(const FloatArray& sand, const FloatArray& clay, const FloatArray& bd,
                        const FloatArray& cf, const FloatArray& oc, py::ssize_t size, py::ssize_t threads) {
  if (size < 0 || threads < 1) throw py::value_error("size must be 0 or more and threads 1 or more");
  const FloatArray* arrays[5] = {&sand, &clay, &bd, &cf, &oc};
  Column in[5];
  for (int k = 0; k < 5; ++k) {
    const py::ssize_t length = arrays[k]->size();
    if (arrays[k]->ndim() != 1 || (length != size && length != 1))
      throw py::value_error("each input must be flat, of the given size or of size 1");
    in[k] = {arrays[k]->data(), length == 1};
  }
  py::array_t<float> dul(size), ll(size), pesw(size), ksat(size);
  py::array_t<std::int8_t> verdict(size);
  const Outputs out{dul.mutable_data(), ll.mutable_data(), pesw.mutable_data(), ksat.mutable_data(),
                    verdict.mutable_data()};
  {
    py::gil_scoped_release release;
    estimate_all(in, out, static_cast<std::size_t>(size), static_cast<std::size_t>(threads));
  }
  return py::make_tuple(dul, ll, pesw, ksat, verdict);
}

}  // namespace

PYBIND11_MODULE(_estimator, m) {
  m.doc() = "The loamcalc estimator on flat float32 arrays; use loamcalc.estimate.";
  m.def("estimate_flat", &estimate_flat, py::arg("sand"), py::arg("clay"), py::arg("bd"), py::arg("cf"),
        py::arg("oc"), py::arg("size"), py::arg("threads"),
        "Estimates `size` samples from five flat float32 arrays of that size or of size 1; "
        "returns (dul, ll, pesw, ksat, verdict) as flat arrays.");
}
