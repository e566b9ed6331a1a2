// The calculator in WebAssembly, for the page in web/: one sample estimated
// from the texts of its five inputs, a batch file read and tabled as the batch
// run writes loamcalc.out, and the calculator's tables (outcomes, texture
// classes and their bounds) for the page to show. The same sources as the
// console program: the number reader and free-format reader of textio/, the
// model of estimate/, and the rows of run/sample_rows.h. The stream layer is
// not here: the page holds the whole file, and this module cuts its lines by
// the rules of textio/input_lines.h.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "estimate/checked_math.h"
#include "estimate/outcomes.h"
#include "estimate/soil_model.h"
#include "estimate/texture.h"
#include "estimate/units.h"
#include "run/sample_rows.h"
#include "textio/catalogue.h"
#include "textio/conditions.h"
#include "textio/diagnostics.h"
#include "textio/edit_fixed.h"
#include "textio/free_format.h"
#include "textio/input_lines.h"
#include "textio/line_layout.h"
#include "textio/parse_real.h"
#include "textio/unit_conversion.h"

using emscripten::val;

namespace loamcalc::web {
namespace {

// The line end of every line of loamcalc.out, as the stream layer writes it.
constexpr std::string_view kLineEnd = "\r\n";
// The unit number of the batch's input file, as its diagnostics name it.
constexpr int kInputUnit = 10;
constexpr std::string_view kInputNames[] = {"sand", "clay", "bd", "cf", "oc"};

// ---- One math failure, recorded instead of ending a run ---------------------

struct MathFailure {
  bool met = false;
  const char* function = "";
  MathErrorKind kind = MathErrorKind::domain;
};
MathFailure g_math_failure;

void record_math_failure(const char* function, MathErrorKind kind) {
  if (!g_math_failure.met) g_math_failure = {true, function, kind};
}

// The console's words for a math failure, its two lines.
std::string math_failure_words(const MathFailure& failure) {
  std::string text = "run-time error M";
  text += std::to_string(6200 + static_cast<int>(failure.kind));
  text += ": MATH\n- ";
  text += failure.function;
  text += ": ";
  text += math_error_word(failure.kind);
  text += " error";
  return text;
}

// ---- Texts of values ------------------------------------------------------------

std::string edited(float x, int width, int decimals) {
  std::string field(static_cast<std::size_t>(width), ' ');
  edit_fixed(x, width, decimals, field);
  return field;
}

std::string trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(' ') - begin + 1));
}

// The words of a condition of the batch's reads, as its diagnostic gives them.
std::string condition_text(std::uint32_t number) { return std::string(condition_words(severe(number))); }

// A number's text, as the reader takes it, as its digits and their power of
// ten ("40.5" is 405 and -1; "1.5+2" is 15 and 1), or nothing when it has
// more significant digits than DecimalDigits holds.
std::optional<DecimalDigits> text_digits(std::string_view text) {
  DecimalDigits d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (d.length == 0 && c == '0') {
        if (point) --d.exponent;
        continue;
      }
      if (d.length == static_cast<int>(sizeof d.digits)) return std::nullopt;
      d.digits[d.length++] = c;
      if (point) --d.exponent;
    } else {
      break;
    }
  }
  if (i < text.size() && std::string_view("EeDdQq").find(text[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long exponent = 0;
  for (; i < text.size() && exponent < 1'000'000'000; ++i) exponent = exponent * 10 + (text[i] - '0');
  d.exponent += static_cast<int>(negative ? -exponent : exponent);
  return d;
}

// The value of a number's text in a unit `shift` powers of ten from the
// model's, as the reader reads the same decimal value written in the model's
// unit; for organic matter, the organic carbon it gives (OM / 1.724).
std::optional<float> converted(std::string_view text, int shift, bool organic_matter) {
  if (shift == 0 && !organic_matter) return read_decimal(text);  // the text as the console reads it
  const std::optional<DecimalDigits> d = text_digits(text);
  if (!d) return std::nullopt;
  if (organic_matter) return organic_carbon_value(*d, shift);
  std::string moved = d->negative ? "-" : "";
  moved.append(d->digits, static_cast<std::size_t>(d->length));
  if (d->length == 0) moved += '0';
  moved += 'e';
  moved += std::to_string(static_cast<long long>(d->exponent) + shift);
  return read_decimal(moved);
}

// ---- One sample from the form ---------------------------------------------------

// Reads one input's text, in a unit `shift` powers of ten from the model's,
// with the calculator's number reader. Blanks around it are dropped.
struct InputRead {
  float value = 0;
  std::string problem;  // empty when read; else the calculator's words for it
};

InputRead read_input(const std::string& text, int shift, bool organic_matter) {
  const std::string value_text = trimmed(text);
  if (value_text.empty()) return {0, "missing"};
  if (value_text.find_first_of(" \t,/*") != std::string::npos) return {0, "one number only"};
  const ParsedReal read = parse_real(value_text);
  if (read.status == RealStatus::malformed) return {0, condition_text(cond::syntax)};
  if (read.status == RealStatus::out_of_range) return {0, condition_text(cond::conversion)};
  const std::optional<float> value = converted(value_text, shift, organic_matter);
  if (!value) return {0, "too many digits"};
  if (std::isinf(*value)) return {0, condition_text(cond::conversion)};  // beyond single precision
  return {*value, {}};
}

// The texture class of sand and clay in %, or null.
val texture_name(double sand, double clay) {
  const TextureClass texture = texture_class(sand, clay);
  if (texture == TextureClass::none) return val::null();
  return val(std::string(texture_class_names()[static_cast<std::size_t>(texture)]));
}

// The texture class of a sample's float32 sand and clay, taken as the decimals they show.
val texture_of(const SoilSample& s) { return texture_name(decimal_percent(s.sand), decimal_percent(s.clay)); }

// {inputs, outcome, outcomeName, consoleWords, fields, values, texture} for
// the five texts and the powers of ten of their units, the last organic
// matter where oc_from_om says so (consoleWords: the
// console's reject line or "DUL cannot be" line, where it prints one; a
// failure of the exponential, where the console would end its run, in
// mathFailure); {problems} when an input cannot be read.
val estimate_texts(val texts, val shifts, bool oc_from_om) {
  SoilSample s;
  float* const parts[] = {&s.sand, &s.clay, &s.bd, &s.cf, &s.oc};
  val problems = val::object();
  bool readable = true;
  for (std::size_t i = 0; i < 5; ++i) {
    const InputRead read = read_input(texts[i].as<std::string>(), shifts[i].as<int>(), oc_from_om && i == 4);
    if (!read.problem.empty()) {
      problems.set(std::string(kInputNames[i]), read.problem);
      readable = false;
    }
    *parts[i] = read.value;
  }
  val result = val::object();
  result.set("problems", problems);
  if (!readable) return result;

  val inputs = val::object();
  for (std::size_t i = 0; i < 5; ++i) inputs.set(std::string(kInputNames[i]), *parts[i]);
  result.set("inputs", inputs);
  result.set("texture", texture_of(s));

  // The outcome as the column form gives it; the values as the console shows them.
  float dul, ll, pesw, ksat;
  std::int8_t code;
  const SampleColumns in{&s.sand, &s.clay, &s.bd, &s.cf, &s.oc};
  estimate_outcomes(1, in, {&dul, &ll, &pesw, &ksat, &code});
  result.set("outcome", static_cast<int>(code));
  result.set("outcomeName", std::string(outcome_names()[static_cast<std::size_t>(code)]));

  const SampleVerdict verdict = check_sample(s);
  if (verdict != SampleVerdict::accepted) {
    result.set("consoleWords", std::string(verdict_text(verdict)));
    return result;
  }
  WaterLimits w;
  const LimitsEstimate estimate = estimate_limits_reporting(s, w);
  if (estimate.exp_failure) {
    result.set("mathFailure", math_failure_words({true, "exp", *estimate.exp_failure}));
    return result;
  }
  const float shown[] = {w.dul, w.ll, w.pesw, shown_ksat(estimate.ksat_computed, w)};
  val fields = val::object(), values = val::object();
  for (std::size_t i = 0; i < 4; ++i) {
    static constexpr std::string_view kNames[] = {"dul", "ll", "pesw", "ksat"};
    fields.set(std::string(kNames[i]), edited(shown[i], 5, i < 3 ? 3 : 0));
    values.set(std::string(kNames[i]), shown[i]);
  }
  result.set("fields", fields);
  result.set("values", values);
  if (!estimate.ksat_computed) result.set("consoleWords", "DUL cannot be " + edited(w.dul, 5, 1));
  return result;
}

// ---- A batch file ---------------------------------------------------------------

// The lines of a file held whole, as the batch run's input file gives them.
class HeldLines {
 public:
  explicit HeldLines(std::string_view bytes) : bytes_(bytes) {}

  LineSource source() { return {.next = &HeldLines::take, .context = this}; }
  // No byte is left after the last line taken.
  bool at_end() const { return next_ >= bytes_.size(); }
  std::size_t lines_taken() const { return lines_taken_; }
  std::size_t offset() const { return next_; }

 private:
  static std::optional<std::string_view> take(void* self) {
    return static_cast<HeldLines*>(self)->next_line();
  }

  std::optional<std::string_view> next_line() {
    if (next_ >= bytes_.size()) return std::nullopt;
    const std::size_t lf = find_line_feed(bytes_.data(), next_, bytes_.size());
    const std::string_view text = line_text(bytes_.substr(next_, lf - next_));
    next_ = lf == bytes_.size() ? lf : lf + 1;
    ++lines_taken_;
    if (marks_end_of_data(text)) return std::nullopt;
    return text;
  }

  std::string_view bytes_;
  std::size_t next_ = 0;
  std::size_t lines_taken_ = 0;
};

// Lines built by the layout writer, each with its line end, into a string.
void append_line(void* out, std::string_view text, bool advance) {
  auto& lines = *static_cast<std::string*>(out);
  lines += text;
  if (advance) lines += kLineEnd;
}

// A fixed row's line, with its line end, as the batch run writes it: a text
// too long for a fixed row's line goes through the layout writer.
template <const auto& kLayout>
void append_row(std::string& lines, std::span<const float> values, std::string_view text = {}) {
  if (!fits_fixed_row(text)) {
    constexpr auto kFields = static_cast<std::size_t>(kFixedRowOf<kLayout>.count);
    LayoutValue layout_values[kFields + 1];
    for (std::size_t i = 0; i < kFields; ++i)
      layout_values[i] = LayoutValue::of(i < values.size() ? values[i] : 0.0f);
    layout_values[kFields] = LayoutValue::of(text);
    write_layout_to({.put = &append_line, .context = &lines}, kLayout, layout_values);
    return;
  }
  append_line(&lines, fixed_row_line<kLayout>(values, text).text(), true);
}

// The CSV line of one sample: its fields as the rows edit them, the note
// being a reject row's words.
void append_csv(std::string& csv, std::span<const std::string> fields, std::string_view note) {
  for (std::size_t i = 0; i < 9; ++i) {
    if (i < fields.size()) csv += fields[i];
    csv += ',';
  }
  csv += note;
  csv += '\n';
}

// A batch run over a file the page holds: step() reads and tables a number
// of records at a time, so that a worker can report its progress between.
class BatchRun {
 public:
  BatchRun(std::string bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)), lines_(bytes_) {
    write_free_to({.put = &append_line, .context = &table_}, kBatchHeaderText);
    csv_ = "sand,clay,bd,cf,oc,dul,ll,pesw,ksat,note\n";
  }

  // Reads up to `records` records; true while some are left.
  bool step(int records) {
    for (int i = 0; i < records && !done_; ++i) {
      if (lines_.at_end()) {
        done_ = true;
        break;
      }
      record();
    }
    return !done_;
  }

  std::size_t consumed() const { return lines_.offset(); }
  std::size_t total() const { return bytes_.size(); }
  std::size_t samples() const { return samples_; }
  const std::string& table() const { return table_; }
  const std::string& csv() const { return csv_; }
  // The diagnostic that ended the run ("" for none), and its line (0 for none).
  const std::string& diagnostic() const { return diagnostic_; }
  std::size_t line() const { return line_; }

 private:
  void record() {
    const ReadTarget targets[] = {ReadTarget::of(sample_.sand), ReadTarget::of(sample_.clay),
                                  ReadTarget::of(sample_.bd), ReadTarget::of(sample_.cf),
                                  ReadTarget::of(sample_.oc)};
    if (const int condition = read_free_from(lines_.source(), targets); condition != 0) {
      fail(static_cast<std::uint32_t>(condition));
      return;
    }
    std::string rows;
    std::string note;
    std::vector<std::string> fields;
    g_math_failure = {};
    set_math_failure_handler(&record_math_failure);
    sample_rows(
        sample_, limits_,
        [&](std::span<const float> inputs, std::string_view text) {
          append_row<kRejectRow>(rows, inputs, text);
          note = std::string(text);
          fields = split_fields(rows, 5);
        },
        [&](std::span<const float> warning) {
          append_row<kDulRejectRow>(rows, warning);
          note = "DUL cannot be " + edited(warning.back(), 5, 1);
          fields = split_fields(rows, 5);
        },
        [&](std::span<const float> row) {
          const std::size_t start = rows.size();
          append_row<kResultRow>(rows, row);
          fields = split_fields(std::string_view(rows).substr(start), 9);
        });
    set_math_failure_handler(nullptr);
    if (g_math_failure.met) {  // the console ends its run here, this record unwritten
      diagnostic_ = math_failure_words(g_math_failure);
      line_ = lines_.lines_taken();
      done_ = true;
      return;
    }
    table_ += rows;
    append_csv(csv_, fields, note);
    ++samples_;
  }

  // The first n blank-separated fields of a row (its line end is no field).
  static std::vector<std::string> split_fields(std::string_view row, std::size_t n) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (fields.size() < n) {
      at = row.find_first_not_of(" \r\n", at);
      if (at == std::string_view::npos) break;
      const std::size_t end = std::min(row.find_first_of(" \r\n", at), row.size());
      fields.emplace_back(row.substr(at, end - at));
      at = end;
    }
    return fields;
  }

  // The diagnostic's first line, as the console writes it for the input file.
  void fail(std::uint32_t condition) {
    std::string text(kTagWord);
    text += ": severe (" + std::to_string(condition) + "): ";
    const std::string_view words = message_template(severe(condition));
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words.substr(i, 2) == "%d") {
        text += std::to_string(kInputUnit);
        ++i;
      } else if (words.substr(i, 2) == "%s") {
        text += name_;
        ++i;
      } else {
        text += words[i];
      }
    }
    diagnostic_ = text;
    line_ = lines_.lines_taken();
    done_ = true;
  }

  std::string bytes_;
  std::string name_;
  HeldLines lines_;
  SoilSample sample_{};  // one for the whole file, as the batch run keeps it
  WaterLimits limits_{};
  std::string table_;
  std::string csv_;
  std::string diagnostic_;
  std::size_t line_ = 0;
  std::size_t samples_ = 0;
  bool done_ = false;
};

// ---- The calculator's tables ----------------------------------------------------

val outcome_list() {
  val list = val::array();
  const auto table = outcome_table();
  for (std::size_t code = 0; code < table.size(); ++code) {
    val entry = val::object();
    entry.set("code", static_cast<int>(code));
    entry.set("name", std::string(table[code].name));
    entry.set("meaning", std::string(table[code].meaning));
    entry.set("words", std::string(table[code].calculator_words));
    list.call<void>("push", entry);
  }
  return list;
}

// The classes' names and their parts' bounds in percent: {class, bounds:
// [[sand, clay, silt weights, comparison, limit], ...]}.
val texture_table() {
  static constexpr std::string_view kComparisons[] = {"<", "<=", ">=", ">"};
  val names = val::array();
  for (const std::string_view name : texture_class_names()) names.call<void>("push", std::string(name));
  val parts = val::array();
  for (const TexturePart& part : texture_parts()) {
    val bounds = val::array();
    for (std::uint8_t i = 0; i < part.bound_count; ++i) {
      const TextureBound& b = part.bounds[i];
      val bound = val::array();
      bound.call<void>("push", b.sand_weight / 2.0);
      bound.call<void>("push", b.clay_weight / 2.0);
      bound.call<void>("push", b.silt_weight / 2.0);
      bound.call<void>("push", std::string(kComparisons[static_cast<int>(b.comparison)]));
      bound.call<void>("push", b.limit / 2.0);
      bounds.call<void>("push", bound);
    }
    val entry = val::object();
    entry.set("texture", static_cast<int>(part.texture));
    entry.set("bounds", bounds);
    parts.call<void>("push", entry);
  }
  val table = val::object();
  table.set("names", names);
  table.set("parts", parts);
  return table;
}

// The units of the table's inputs: [{input, unit, power}], the model's unit
// of each input first.
val unit_list() {
  val list = val::array();
  for (const InputUnit& input : table_inputs()) {
    for (const UnitEntry& entry : unit_table()) {
      if (entry.input != input.input) continue;
      val row = val::object();
      row.set("input", std::string(entry.input));
      row.set("unit", std::string(entry.unit));
      row.set("power", entry.power);
      row.set("model", entry.unit == input.model_unit);
      list.call<void>("push", row);
    }
  }
  return list;
}

}  // namespace
}  // namespace loamcalc::web

EMSCRIPTEN_BINDINGS(loamcalc) {
  using namespace loamcalc::web;
  emscripten::function("estimateTexts", &estimate_texts);
  emscripten::function("textureName", &texture_name);
  emscripten::function("outcomeList", &outcome_list);
  emscripten::function("textureTable", &texture_table);
  emscripten::function("unitTable", &unit_list);
  emscripten::class_<BatchRun>("BatchRun")
      .constructor<std::string, std::string>()
      .function("step", &BatchRun::step)
      .function("consumed", &BatchRun::consumed)
      .function("total", &BatchRun::total)
      .function("samples", &BatchRun::samples)
      .function("table", &BatchRun::table)
      .function("csv", &BatchRun::csv)
      .function("diagnostic", &BatchRun::diagnostic)
      .function("line", &BatchRun::line);
}
