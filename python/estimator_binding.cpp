// The Python door to the estimator: flat float32 arrays in, the estimator's
// results and a verdict code per sample out. Converts, calls the estimator of
// estimate/ and wraps; the model itself is never restated here. Broadcasting
// and the named result live in the package's Python code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "estimate/outcomes.h"
#include "estimate/texture.h"
#include "textio/parse_real.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// One input: n values, or one value that stands for all n.
struct Column {
  const float* values;
  bool single;
};

// Estimates samples [begin, end) in blocks through the estimator's outcome
// form; an input of one value stands for all as a block of copies of it.
void estimate_range(const Column (&in)[5], const loamcalc::OutcomeColumns& out, std::size_t begin,
                    std::size_t end) {
  constexpr std::size_t kBlock = 1024;
  std::array<float, kBlock> copies[5];
  for (int k = 0; k < 5; ++k)
    if (in[k].single) copies[k].fill(in[k].values[0]);
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t count = std::min(kBlock, end - first);
    const float* column[5];
    for (int k = 0; k < 5; ++k) column[k] = in[k].single ? copies[k].data() : in[k].values + first;
    loamcalc::estimate_outcomes(
        count, {column[0], column[1], column[2], column[3], column[4]},
        {out.dul + first, out.ll + first, out.pesw + first, out.ksat + first, out.outcome + first});
  }
}

// Splits the samples over up to `threads` threads, none with fewer than a
// block of samples, so that small calls stay on the calling thread.
void estimate_all(const Column (&in)[5], const loamcalc::OutcomeColumns& out, std::size_t n,
                  std::size_t threads) {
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
  const loamcalc::OutcomeColumns out{dul.mutable_data(), ll.mutable_data(), pesw.mutable_data(),
                                     ksat.mutable_data(), verdict.mutable_data()};
  {
    py::gil_scoped_release release;
    estimate_all(in, out, static_cast<std::size_t>(size), static_cast<std::size_t>(threads));
  }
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

// The value that a number's decimal text, its point moved `shift` places to
// the right, reads as in single precision: how a value in one unit becomes
// the same decimal value in a unit a power of ten apart, with no rounding but
// the reading's. NaN stays NaN; an infinity, or a result beyond single
// precision, is an infinity of its sign.
template <typename T>
float shifted_value(T value, int shift) {
  char text[64];
  std::to_chars_result written;
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (std::isinf(value)) return static_cast<float>(value);
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  } else {
    written = std::to_chars(text, text + sizeof text, value);
  }
  // A text in scientific form has its exponent moved; any other gets one.
  char* end = written.ptr;
  int exponent = shift;
  if (char* e = std::find(text, end, 'e'); e != end) {
    int own = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, own);
    exponent += own;
    end = e;
  }
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  const loamcalc::ParsedReal read = loamcalc::parse_real(std::string_view(text, end - text));
  if (read.status == loamcalc::RealStatus::out_of_range)
    return text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return read.value;
}

template <typename T>
py::array_t<float> shift_array(const py::array_t<T, py::array::c_style | py::array::forcecast>& values,
                               int shift) {
  const std::size_t n = static_cast<std::size_t>(values.size());
  py::array_t<float> out(values.size());
  const T* in = values.data();
  float* result = out.mutable_data();
  py::gil_scoped_release release;
  if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>) {
    // Every value a small integer can hold, read once.
    constexpr int kLeast = std::numeric_limits<T>::min();
    std::vector<float> table(std::numeric_limits<T>::max() - kLeast + 1);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = shifted_value(static_cast<T>(static_cast<int>(i) + kLeast), shift);
    for (std::size_t i = 0; i < n; ++i) result[i] = table[static_cast<int>(in[i]) - kLeast];
  } else {
    for (std::size_t i = 0; i < n; ++i) result[i] = shifted_value(in[i], shift);
  }
  return out;
}

py::array_t<float> shift_decimal(const py::array& values, int shift) {
  if (values.ndim() != 1) throw py::value_error("values must be flat");
  if (shift < -30 || shift > 30) throw py::value_error("shift must be within 30 places");
  const char kind = values.dtype().kind();
  const auto size = values.dtype().itemsize();
  if (kind == 'f' && size == 4) return shift_array<float>(values, shift);
  if (kind == 'f') return shift_array<double>(values, shift);
  if (kind == 'i' && size == 1) return shift_array<std::int8_t>(values, shift);
  if (kind == 'i' && size == 2) return shift_array<std::int16_t>(values, shift);
  if (kind == 'i') return shift_array<std::int64_t>(values, shift);
  if (kind == 'u' && size == 1) return shift_array<std::uint8_t>(values, shift);
  if (kind == 'u' && size == 2) return shift_array<std::uint16_t>(values, shift);
  if (kind == 'u' || kind == 'b') return shift_array<std::uint64_t>(values, shift);
  throw py::type_error("values must be numbers");
}

}  // namespace

void bind_batch_reader(py::module_& m);  // batch_reader.cpp

PYBIND11_MODULE(_estimator, m) {
  m.doc() = "The loamcalc estimator on flat float32 arrays; use loamcalc.estimate.";
  m.def("estimate_flat", &estimate_flat, py::arg("sand"), py::arg("clay"), py::arg("bd"), py::arg("cf"),
        py::arg("oc"), py::arg("size"), py::arg("threads"),
        "Estimates `size` samples from five flat float32 arrays of that size or of size 1; "
        "returns (dul, ll, pesw, ksat, verdict) as flat arrays.");
  m.def(
      "outcome_names", [] { return name_list(loamcalc::outcome_names()); },
      "The verdicts' names, indexed by code.");
  m.def("texture_codes", &texture_codes, py::arg("sand"), py::arg("clay"),
        "The USDA texture class code of each texture (flat arrays in %; float32 values taken as the "
        "decimals they show), -1 for none.");
  m.def(
      "texture_class_names", [] { return name_list(loamcalc::texture_class_names()); },
      "The texture classes' names, indexed by code.");
  m.def("texture_parts", &texture_parts,
        "The texture classes' bounds: (code, [(sand, clay, silt weight, comparison, limit), ...]) per part.");
  m.def("shift_decimal", &shift_decimal, py::arg("values"), py::arg("shift"),
        "Each value's decimal text with its point moved `shift` places right, read as float32.");
  bind_batch_reader(m);
}
