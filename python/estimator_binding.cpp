// The Python door to the estimator: flat float32 or float64 arrays in, the
// estimator's results and a verdict code per sample out, computed in pieces
// that Ctrl-C can stop. Converts, calls the estimator of estimate/ and wraps;
// the model itself is never restated here. Broadcasting, masks and the
// containers live in the package's Python code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "estimate/column_names.h"
#include "estimate/outcomes.h"
#include "estimate/plausibility.h"
#include "estimate/texture.h"
#include "estimate/units.h"
#include "textio/unit_conversion.h"

namespace py = pybind11;

#ifndef LOAMCALC_VERSION
#error "LOAMCALC_VERSION, the project's version, is given by the build"
#endif

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The calls run in pieces of this many samples, shared out among the threads.
constexpr std::size_t kPiece = std::size_t{1} << 16;
// How long the calling thread computes before it lets Python see its signals.
constexpr auto kSignalInterval = std::chrono::milliseconds(50);

// Runs work(begin, end) over [0, n) in pieces, on up to `threads` threads of
// which the calling one is the first, with the GIL released. Every
// kSignalInterval the calling thread takes the GIL between two pieces and
// lets Python run its signal handlers: when one raises (Ctrl-C raises
// KeyboardInterrupt), the other threads stop after their piece and the
// exception is raised here, so that a long call ends as soon as it is asked to.
template <typename Work>
void run_in_pieces(std::size_t n, std::size_t threads, const Work& work) {
  const std::size_t pieces = (n + kPiece - 1) / kPiece;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  const auto run_piece = [&]() {
    const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
    if (piece >= pieces) return false;
    work(piece * kPiece, std::min(n, (piece + 1) * kPiece));
    return true;
  };
  bool raised = false;
  {
    py::gil_scoped_release release;
    std::vector<std::jthread> workers;
    const std::size_t helpers = std::min(threads, pieces) - std::min<std::size_t>(pieces, 1);
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        workers.emplace_back([&] {
          while (!stop.load(std::memory_order_relaxed) && run_piece()) {
          }
        });
      } catch (const std::system_error&) {
        break;  // no thread to be had: fewer threads do the work
      }
    }
    auto checked = std::chrono::steady_clock::now();
    while (!stop.load(std::memory_order_relaxed) && run_piece()) {
      const auto now = std::chrono::steady_clock::now();
      if (now - checked < kSignalInterval) continue;
      checked = now;
      py::gil_scoped_acquire hold;
      if (PyErr_CheckSignals() != 0) {
        raised = true;
        stop.store(true, std::memory_order_relaxed);
      }
    }
  }  // the workers are joined here, before the GIL is taken back
  if (raised) throw py::error_already_set();
}

// One input: float32 or float64 values, n of them at any stride or one that
// stands for all n.
struct Column {
  const char* data;
  py::ssize_t stride;  // in bytes
  bool is_double;
  bool single;

  // Whether the values can be used in place, as the estimator takes them.
  bool in_place() const { return !single && !is_double && stride == sizeof(float); }

  float at(std::size_t i) const {
    const char* at = data + static_cast<py::ssize_t>(i) * stride;
    if (!is_double) {
      float value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    double value;
    std::memcpy(&value, at, sizeof value);
    return loamcalc::to_single(value);
  }
};

// Tallies for the threads of one call, one at a time each, made as they are
// asked for and merged into the caller's at the end.
class ThreadTallies {
 public:
  loamcalc::Tally* take() {
    const std::lock_guard hold(mutex_);
    if (idle_.empty()) return &made_.emplace_back();
    loamcalc::Tally* tally = idle_.back();
    idle_.pop_back();
    return tally;
  }
  void give_back(loamcalc::Tally* tally) {
    const std::lock_guard hold(mutex_);
    idle_.push_back(tally);
  }
  void merge_into(loamcalc::Tally& tally) const {
    for (const loamcalc::Tally& part : made_) loamcalc::merge_tally(tally, part);
  }

 private:
  std::mutex mutex_;
  std::deque<loamcalc::Tally> made_;  // a deque: the tallies stay where they are as more are made
  std::vector<loamcalc::Tally*> idle_;
};

// Estimates samples [begin, end) in blocks through the estimator's outcome
// form, and adds each block to `tally` (if any) while it is at hand. An input
// that is not float32 in a row is first converted into a block of its own;
// one of one value is a block of copies of it.
void estimate_range(const Column (&in)[5], const loamcalc::OutcomeColumns& out, std::size_t begin,
                    std::size_t end, loamcalc::Tally* tally) {
  constexpr std::size_t kBlock = 1024;
  std::array<float, kBlock> copies[5];
  for (int k = 0; k < 5; ++k)
    if (in[k].single) copies[k].fill(in[k].at(0));
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t count = std::min(kBlock, end - first);
    const float* column[5];
    for (int k = 0; k < 5; ++k) {
      if (in[k].in_place()) {
        column[k] = reinterpret_cast<const float*>(in[k].data) + first;
      } else {
        if (!in[k].single)
          for (std::size_t i = 0; i < count; ++i) copies[k][i] = in[k].at(first + i);
        column[k] = copies[k].data();
      }
    }
    const loamcalc::SampleColumns samples{column[0], column[1], column[2], column[3], column[4]};
    loamcalc::estimate_outcomes(
        count, samples,
        {out.dul + first, out.ll + first, out.pesw + first, out.ksat + first, out.outcome + first});
    if (tally != nullptr) loamcalc::tally_samples(*tally, count, samples, out.outcome + first);
  }
}

// Each input a flat float32 or float64 array of `size` values or of one.
// The array given to a call to write its results into: of the type T, C
// contiguous, writeable and of `size` elements, or a ValueError; a new one
// when none is given.
template <typename T>
py::array_t<T> output_array(const py::object& given, py::ssize_t size) {
  if (given.is_none()) return py::array_t<T>(size);
  if (!py::isinstance<py::array_t<T, py::array::c_style>>(given))
    throw py::value_error("each output array must be C contiguous, of the results' type");
  auto array = py::reinterpret_borrow<py::array_t<T, py::array::c_style>>(given);
  if (array.size() != size || !array.writeable())
    throw py::value_error("each output array must be writeable and of the given size");
  return array;
}

py::tuple estimate_flat(const py::array& sand, const py::array& clay, const py::array& bd,
                        const py::array& cf, const py::array& oc, py::ssize_t size, py::ssize_t threads,
                        loamcalc::Tally* tally, const py::object& out) {
  if (size < 0 || threads < 1) throw py::value_error("size must be 0 or more and threads 1 or more");
  const py::array* arrays[5] = {&sand, &clay, &bd, &cf, &oc};
  Column in[5];
  for (int k = 0; k < 5; ++k) {
    const py::array& a = *arrays[k];
    const py::ssize_t length = a.size();
    if (a.ndim() != 1 || (length != size && length != 1))
      throw py::value_error("each input must be flat, of the given size or of size 1");
    const char kind = a.dtype().kind();
    const py::ssize_t item = a.itemsize();
    if (kind != 'f' || (item != 4 && item != 8))
      throw py::type_error("each input must be float32 or float64");
    in[k] = {static_cast<const char*>(a.data()), a.strides(0), item == 8, length == 1 && size != 1};
  }
  py::object given[5] = {py::none(), py::none(), py::none(), py::none(), py::none()};
  if (!out.is_none()) {
    const auto outputs = out.cast<py::tuple>();
    if (outputs.size() != 5) throw py::value_error("out must be five arrays: dul, ll, pesw, ksat, verdict");
    for (int k = 0; k < 5; ++k) given[k] = outputs[k];
  }
  py::array_t<float> dul = output_array<float>(given[0], size), ll = output_array<float>(given[1], size),
                     pesw = output_array<float>(given[2], size), ksat = output_array<float>(given[3], size);
  py::array_t<std::int8_t> verdict = output_array<std::int8_t>(given[4], size);
  const loamcalc::OutcomeColumns columns{dul.mutable_data(), ll.mutable_data(), pesw.mutable_data(),
                                         ksat.mutable_data(), verdict.mutable_data()};
  // Calls of fewer than kPiece samples per thread use fewer threads.
  const std::size_t n = static_cast<std::size_t>(size);
  const std::size_t used = std::clamp<std::size_t>(n / kPiece, 1, static_cast<std::size_t>(threads));
  ThreadTallies tallies;
  run_in_pieces(n, used, [&](std::size_t begin, std::size_t end) {
    loamcalc::Tally* own = tally != nullptr ? tallies.take() : nullptr;
    estimate_range(in, columns, begin, end, own);
    if (own != nullptr) tallies.give_back(own);
  });
  if (tally != nullptr) tallies.merge_into(*tally);
  return py::make_tuple(dul, ll, pesw, ksat, verdict);
}

// A part of the textures in %, as doubles: float32 values stand for the
// decimals their shortest texts show (loamcalc::decimal_percent).
DoubleArray percent_column(const py::array& part) {
  if (part.dtype().kind() != 'f' || part.dtype().itemsize() != 4) return DoubleArray::ensure(part);
  const FloatArray floats = FloatArray::ensure(part);
  DoubleArray doubles(floats.size());
  std::transform(floats.data(), floats.data() + floats.size(), doubles.mutable_data(),
                 loamcalc::decimal_percent);
  return doubles;
}

// The texture classes of textures given in % (the class codes of
// loamcalc::TextureClass, -1 for none), in the shape of the broadcast inputs.
py::array_t<std::int8_t> texture_codes(const py::array& sand_part, const py::array& clay_part) {
  const DoubleArray sand = percent_column(sand_part), clay = percent_column(clay_part);
  if (!sand || !clay) throw py::type_error("sand and clay must be numbers");
  if (sand.ndim() != 1 || clay.ndim() != 1 || sand.size() != clay.size())
    throw py::value_error("sand and clay must be flat and of one size");
  py::array_t<std::int8_t> codes(sand.size());
  static_assert(sizeof(loamcalc::TextureClass) == sizeof(std::int8_t));
  {
    py::gil_scoped_release release;
    loamcalc::classify_textures(static_cast<std::size_t>(sand.size()), sand.data(), clay.data(),
                                reinterpret_cast<loamcalc::TextureClass*>(codes.mutable_data()));
  }
  return codes;
}

// The classes' bounds as (class, [(sand, clay, silt weight, comparison,
// limit), ...]) per part, the weights and limits in percent.
py::list texture_parts() {
  static constexpr const char* kComparisons[] = {"<", "<=", ">=", ">"};
  py::list parts;
  for (const loamcalc::TexturePart& part : loamcalc::texture_parts()) {
    py::list bounds;
    for (std::uint8_t i = 0; i < part.bound_count; ++i) {
      const loamcalc::TextureBound& b = part.bounds[i];
      bounds.append(py::make_tuple(b.sand_weight / 2.0, b.clay_weight / 2.0, b.silt_weight / 2.0,
                                   kComparisons[static_cast<int>(b.comparison)], b.limit / 2.0));
    }
    parts.append(py::make_tuple(static_cast<int>(part.texture), bounds));
  }
  return parts;
}

template <typename Names>
py::list name_list(const Names& names) {
  py::list list;
  for (std::string_view name : names) list.append(py::str(name.data(), name.size()));
  return list;
}

// Every value a small integer type can hold, read once for each shift and
// kept, since a map of soil data is converted block after block. Made and
// found with the GIL held, so that no two calls make one table at once.
template <typename T>
const std::vector<float>& shifted_table(int shift) {
  static std::map<int, std::vector<float>> tables;
  const auto [at, made] = tables.try_emplace(shift);
  if (made) {
    constexpr int kLeast = std::numeric_limits<T>::min();
    at->second.resize(std::numeric_limits<T>::max() - kLeast + 1);
    for (std::size_t i = 0; i < at->second.size(); ++i)
      at->second[i] = loamcalc::shifted_value(static_cast<T>(static_cast<int>(i) + kLeast), shift);
  }
  return at->second;
}

// Each value with its point moved `shift` places; NaN for a value equal to
// one of `missing` (the cells that mark no data, in the values' own type).
template <typename T>
py::array_t<float> shift_array(const py::array_t<T, py::array::c_style | py::array::forcecast>& values,
                               int shift, const std::vector<T>& missing, const py::object& given) {
  const std::size_t n = static_cast<std::size_t>(values.size());
  py::array_t<float> out = output_array<float>(given, values.size());
  const T* in = values.data();
  float* result = out.mutable_data();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>) {
    constexpr int kLeast = std::numeric_limits<T>::min();
    const std::vector<float>* table = &shifted_table<T>(shift);
    std::vector<float> own;
    if (!missing.empty()) {  // the table with no data's cells NaN
      own = *table;
      for (T cell : missing) own[static_cast<std::size_t>(static_cast<int>(cell) - kLeast)] = kNaN;
      table = &own;
    }
    const float* values_of = table->data();
    run_in_pieces(n, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) result[i] = values_of[static_cast<int>(in[i]) - kLeast];
    });
  } else {
    run_in_pieces(n, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const bool none = std::find(missing.begin(), missing.end(), in[i]) != missing.end();
        result[i] = none ? kNaN : loamcalc::shifted_value(in[i], shift);
      }
    });
  }
  return out;
}

// A conversion of a flat array of numbers `shift` places from the model's
// unit, by the C++ type of its numbers: convert.template operator()<T>.
template <typename Convert>
py::array_t<float> by_number_type(const py::array& values, int shift, const Convert& convert) {
  if (values.ndim() != 1) throw py::value_error("values must be flat");
  if (shift < -30 || shift > 30) throw py::value_error("shift must be within 30 places");
  const char kind = values.dtype().kind();
  const auto size = values.dtype().itemsize();
  if (kind == 'f' && size == 4) return convert.template operator()<float>(values, shift);
  if (kind == 'f') return convert.template operator()<double>(values, shift);
  if (kind == 'i' && size == 1) return convert.template operator()<std::int8_t>(values, shift);
  if (kind == 'i' && size == 2) return convert.template operator()<std::int16_t>(values, shift);
  if (kind == 'i') return convert.template operator()<std::int64_t>(values, shift);
  if (kind == 'u' && size == 1) return convert.template operator()<std::uint8_t>(values, shift);
  if (kind == 'u' && size == 2) return convert.template operator()<std::uint16_t>(values, shift);
  if (kind == 'u' || kind == 'b') return convert.template operator()<std::uint64_t>(values, shift);
  throw py::type_error("values must be numbers");
}

py::array_t<float> shift_decimal(const py::array& values, int shift, const py::list& missing,
                                 const py::object& out) {
  return by_number_type(values, shift, [&]<typename T>(const py::array& v, int s) {
    std::vector<T> cells;
    for (const py::handle cell : missing) cells.push_back(cell.cast<T>());
    return shift_array<T>(v, s, cells, out);
  });
}

// Organic matter given in a unit `shift` places from %, as organic carbon in
// % (OM / 1.724, rounded once from the exact quotient of each value's
// shortest decimal text: a float32's own text for float32 values).
template <typename T>
py::array_t<float> organic_carbon_array(
    const py::array_t<T, py::array::c_style | py::array::forcecast>& values, int shift) {
  const std::size_t n = static_cast<std::size_t>(values.size());
  py::array_t<float> out(values.size());
  const T* in = values.data();
  float* result = out.mutable_data();
  run_in_pieces(n, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) result[i] = loamcalc::organic_carbon(in[i], shift);
  });
  return out;
}

py::array_t<float> organic_carbon(const py::array& values, int shift) {
  return by_number_type(values, shift,
                        []<typename T>(const py::array& v, int s) { return organic_carbon_array<T>(v, s); });
}

// The units' table as (input, unit, power) rows, the presets as (preset,
// input, unit) rows and each preset's nodata value (None where it has none).
py::list unit_table() {
  py::list rows;
  for (const loamcalc::UnitEntry& e : loamcalc::unit_table())
    rows.append(py::make_tuple(py::str(e.input.data(), e.input.size()), py::str(e.unit.data(), e.unit.size()),
                               e.power));
  return rows;
}

py::list preset_units() {
  py::list rows;
  for (const loamcalc::PresetUnit& u : loamcalc::preset_units())
    rows.append(py::make_tuple(py::str(u.preset.data(), u.preset.size()),
                               py::str(u.input.data(), u.input.size()),
                               py::str(u.unit.data(), u.unit.size())));
  return rows;
}

py::dict preset_nodata() {
  py::dict nodata;
  for (const loamcalc::PresetInfo& p : loamcalc::presets())
    nodata[py::str(p.name.data(), p.name.size())] = p.nodata ? py::object(py::float_(*p.nodata)) : py::none();
  return nodata;
}

py::list column_aliases() {
  py::list rows;
  for (const loamcalc::ColumnAlias& a : loamcalc::column_aliases())
    rows.append(
        py::make_tuple(py::str(a.column.data(), a.column.size()), py::str(a.ours.data(), a.ours.size())));
  return rows;
}

py::list model_units() {
  py::list rows;
  for (const loamcalc::InputUnit& u : loamcalc::table_inputs())
    rows.append(py::make_tuple(py::str(u.input.data(), u.input.size()),
                               py::str(u.model_unit.data(), u.model_unit.size())));
  return rows;
}

// A tally's adding of one call's samples: the five inputs in the model's
// units (flat float32 of one size) and their verdicts.
void tally_add(loamcalc::Tally& tally, const FloatArray& sand, const FloatArray& clay, const FloatArray& bd,
               const FloatArray& cf, const FloatArray& oc, const py::array_t<std::int8_t>& verdict) {
  const py::ssize_t n = verdict.size();
  for (const FloatArray* a : {&sand, &clay, &bd, &cf, &oc})
    if (a->ndim() != 1 || a->size() != n)
      throw py::value_error("the inputs and verdicts must be flat, of one size");
  py::gil_scoped_release release;
  loamcalc::tally_samples(tally, static_cast<std::size_t>(n),
                          {sand.data(), clay.data(), bd.data(), cf.data(), oc.data()}, verdict.data());
}

// A tally as bytes and back, for pickling (Dask sends tallies between processes).
py::bytes tally_state(const loamcalc::Tally& tally) {
  std::vector<std::uint64_t> words(tally.outcomes.begin(), tally.outcomes.end());
  for (const loamcalc::InputTally& in : tally.inputs) {
    words.push_back(in.finite);
    words.push_back(in.outside);
    words.push_back(in.histogram.size());
    words.insert(words.end(), in.histogram.begin(), in.histogram.end());
  }
  return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(std::uint64_t)};
}

loamcalc::Tally tally_from_state(const py::bytes& state) {
  const std::string_view bytes = state;
  std::vector<std::uint64_t> words(bytes.size() / sizeof(std::uint64_t));
  std::memcpy(words.data(), bytes.data(), words.size() * sizeof(std::uint64_t));
  loamcalc::Tally tally;
  std::size_t at = 0;
  const auto next = [&] {
    if (at >= words.size()) throw py::value_error("not a tally's state");
    return words[at++];
  };
  for (std::uint64_t& count : tally.outcomes) count = next();
  for (loamcalc::InputTally& in : tally.inputs) {
    in.finite = next();
    in.outside = next();
    in.histogram.resize(next());
    for (std::uint64_t& bin : in.histogram) bin = next();
  }
  return tally;
}

void bind_tally(py::module_& m) {
  py::class_<loamcalc::Tally>(m, "Tally",
                              "The outcomes and input values of many samples, added call by call, and the "
                              "warnings they give.")
      .def(py::init<>())
      .def("add", &tally_add, py::arg("sand"), py::arg("clay"), py::arg("bd"), py::arg("cf"), py::arg("oc"),
           py::arg("verdict"),
           "Adds samples: five flat float32 inputs in the model's units and their verdicts.")
      .def(
          "merge", [](loamcalc::Tally& t, const loamcalc::Tally& other) { loamcalc::merge_tally(t, other); },
          py::arg("other"), "Adds another tally's samples.")
      .def(
          "counts",
          [](const loamcalc::Tally& t) {
            return std::vector<std::uint64_t>(t.outcomes.begin(), t.outcomes.end());
          },
          "The number of samples of each outcome, by code.")
      .def("findings", &loamcalc::tally_findings, py::arg("units"),
           "The warnings, one line each, for the units the inputs were given in (input to unit).")
      .def(py::pickle(&tally_state, &tally_from_state));
}

}  // namespace

void bind_batch_reader(py::module_& m);  // batch_reader.cpp

PYBIND11_MODULE(_estimator, m) {
  m.doc() = "The loamcalc estimator on flat arrays; use loamcalc.estimate.";
  m.attr("__version__") = LOAMCALC_VERSION;
  m.def("estimate_flat", &estimate_flat, py::arg("sand"), py::arg("clay"), py::arg("bd"), py::arg("cf"),
        py::arg("oc"), py::arg("size"), py::arg("threads"), py::arg("tally") = nullptr,
        py::arg("out") = py::none(),
        "Estimates `size` samples from five flat float32 or float64 arrays of that size or of size 1; "
        "returns (dul, ll, pesw, ksat, verdict) as flat arrays: new ones, or the five of `out` (C "
        "contiguous float32 and int8 arrays of `size` elements, sharing no memory with each other or an "
        "input) written into. The samples (as float32) "
        "and their verdicts are added to `tally`, if given.");
  m.def(
      "outcome_names", [] { return name_list(loamcalc::outcome_names()); },
      "The verdicts' names, indexed by code.");
  m.def(
      "outcome_meanings",
      [] {
        py::list meanings;
        for (const loamcalc::OutcomeInfo& o : loamcalc::outcome_table())
          meanings.append(py::str(o.meaning.data(), o.meaning.size()));
        return meanings;
      },
      "What each verdict means, in a line, indexed by code.");
  m.def("texture_codes", &texture_codes, py::arg("sand"), py::arg("clay"),
        "The USDA texture class code of each texture (flat arrays in %; float32 values taken as the "
        "decimals they show), -1 for none.");
  m.def(
      "texture_class_names", [] { return name_list(loamcalc::texture_class_names()); },
      "The texture classes' names, indexed by code.");
  m.def("texture_parts", &texture_parts,
        "The texture classes' bounds: (code, [(sand, clay, silt weight, comparison, limit), ...]) per part.");
  m.def(
      "shift_decimal", &shift_decimal, py::arg("values"), py::arg("shift"), py::arg("missing") = py::list(),
      py::arg("out") = py::none(),
      "Each value's decimal text with its point moved `shift` places right, read as float32; NaN for a value "
      "equal to one of `missing` (values of the array's type). Written into `out` (a C contiguous float32 "
      "array of the values' size) when it is given.");
  m.def("organic_carbon", &organic_carbon, py::arg("values"), py::arg("shift"),
        "Organic matter given `shift` places from %, as organic carbon in % (OM / 1.724), float32.");
  m.def("unit_power", &loamcalc::unit_power, py::arg("input"), py::arg("unit"),
        "The power of ten that takes a value of `input` in `unit` (in any spelling the table takes) to the "
        "model's unit, or None.");
  m.def("unit_table", &unit_table, "The units: (input, unit, power of ten to the model's unit) rows.");
  m.def("preset_units", &preset_units, "The presets' units: (preset, input, unit) rows.");
  m.def("preset_nodata", &preset_nodata, "Each preset's nodata value, or None.");
  m.def("column_aliases", &column_aliases,
        "The column names of national soil databases and what each holds: (column, ours) rows.");
  m.def("model_units", &model_units,
        "Each input of the units' table and its model unit: (input, unit) rows.");
  bind_tally(m);
  bind_batch_reader(m);
}
