// Writes a batch input file of soil samples to standard output, the same
// bytes for the same arguments on every machine:
//
//   loamcalc_generate RECORDS [SEED] [--crlf]
//   loamcalc_generate --long-line CHARACTERS
//
// Each record is one line of five values, sand, clay, bd, cf and oc, in the
// ranges of real survey data (sand 5-90 %, clay 5-60 % with sand + clay at
// most 100, bd 1.0-1.8 Mg/m3, cf 0-40 %, oc 0-4 %), written with the
// decimals a laboratory sheet has and separated by blanks, tabs or commas.
// About three records in a hundred are samples the calculator rejects
// (sand + clay above 100, bd above 2.65, clay or sand of 0). The generator
// has its own random numbers and formatting, so nothing depends on the
// standard library's distributions.
//
// --long-line writes one record, the sample 40 20 1.4 0 1, as a single line
// of exactly CHARACTERS characters (and its LF): the five values stand apart,
// separated by equal runs of blanks and tabs, so that the record reads right
// only when the whole line is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool percent(int p) { return between(0, 99) < p; }

 private:
  std::uint64_t state_;
};

// A value held in hundredths (or thousandths), written with `decimals`
// digits after the point; trailing decimals are dropped now and then, as
// hand-typed sheets do ("45", "45.", "45.3", "45.30").
void put_value(std::string& line, std::int64_t scaled, int scale_digits, int decimals) {
  std::int64_t divisor = 1;
  for (int i = 0; i < scale_digits; ++i) divisor *= 10;
  const std::int64_t whole = scaled / divisor;
  std::int64_t fraction = scaled % divisor;
  for (int i = decimals; i < scale_digits; ++i) fraction /= 10;
  line += std::to_string(whole);
  if (decimals == 0) return;
  line += '.';
  char digits[8];
  std::snprintf(digits, sizeof digits, "%0*lld", decimals, static_cast<long long>(fraction));
  line += digits;
}

void put_separator(std::string& line, Random& random) {
  const std::int64_t kind = random.between(0, 99);
  if (kind < 55) {
    line += ' ';
  } else if (kind < 70) {
    line += "  ";
  } else if (kind < 82) {
    line += '\t';
  } else if (kind < 92) {
    line += ", ";
  } else {
    line += ',';
  }
}

struct Sample {
  std::int64_t sand;  // tenths of a per cent
  std::int64_t clay;  // tenths of a per cent
  std::int64_t bd;    // hundredths of Mg/m3
  std::int64_t cf;    // per cent
  std::int64_t oc;    // hundredths of a per cent
};

Sample plausible_sample(Random& random) {
  Sample s{};
  s.sand = random.between(50, 900);
  const std::int64_t clay_limit = std::min<std::int64_t>(600, 1000 - s.sand);
  s.clay = random.between(50, std::max<std::int64_t>(50, clay_limit));
  if (s.sand + s.clay > 1000) s.sand = 1000 - s.clay;
  s.bd = random.between(100, 180);
  s.cf = random.percent(40) ? 0 : random.between(1, 40);
  s.oc = random.between(0, 400);
  return s;
}

// The records the calculator turns down, in the proportions seen in files
// that were never checked.
void make_rejected(Sample& s, Random& random) {
  switch (random.between(0, 3)) {
    case 0:
      s.sand = random.between(600, 900);
      s.clay = random.between(1010 - s.sand, 600);
      break;
    case 1: s.bd = random.between(266, 320); break;
    case 2: s.clay = 0; break;
    default: s.sand = 0; break;
  }
}

std::string record_line(Random& random, bool crlf) {
  Sample s = plausible_sample(random);
  if (random.percent(3)) make_rejected(s, random);
  std::string line;
  if (random.percent(5)) line += ' ';
  put_value(line, s.sand, 1, random.percent(70) ? 1 : 0);
  put_separator(line, random);
  put_value(line, s.clay, 1, random.percent(70) ? 1 : 0);
  put_separator(line, random);
  put_value(line, s.bd, 2, 2);
  put_separator(line, random);
  put_value(line, s.cf, 0, 0);
  put_separator(line, random);
  put_value(line, s.oc, 2, random.percent(80) ? 2 : 1);
  line += crlf ? "\r\n" : "\n";
  return line;
}

constexpr const char* kLongLineValues[] = {"40", "20", "1.4", "0", "1"};

int write_long_line(long long characters) {
  long long value_characters = 0;
  for (const char* v : kLongLineValues) value_characters += static_cast<long long>(std::strlen(v));
  const long long gaps = 4;
  const long long blank_total = characters - value_characters;
  if (blank_total < gaps) return 2;
  static char blanks[1 << 16];
  for (std::size_t i = 0; i < sizeof blanks; ++i) blanks[i] = i % 8 == 7 ? '\t' : ' ';
  for (long long g = 0; g < 5; ++g) {
    std::fputs(kLongLineValues[g], stdout);
    if (g == 4) break;
    long long run = blank_total / gaps + (g < blank_total % gaps ? 1 : 0);
    while (run > 0) {
      const auto n =
          static_cast<std::size_t>(std::min<long long>(run, static_cast<long long>(sizeof blanks)));
      std::fwrite(blanks, 1, n, stdout);
      run -= static_cast<long long>(n);
    }
  }
  std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RECORDS [SEED] [--crlf]\n       %s --long-line CHARACTERS\n", argv[0],
                 argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "--long-line") == 0) return argc < 3 ? 2 : write_long_line(std::atoll(argv[2]));
  const long long records = std::atoll(argv[1]);
  std::uint64_t seed = 1;
  bool crlf = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--crlf") == 0) {
      crlf = true;
    } else {
      seed = std::strtoull(argv[i], nullptr, 10);
    }
  }
  Random random(seed);
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  for (long long i = 0; i < records; ++i) {
    const std::string line = record_line(random, crlf);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
