#include "file_layers.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace loamcalc_r {
namespace {

// GDAL's messages kept from R while it lives (the handler terra sets calls
// R, which no worker thread may), the first failure on this thread kept:
// GDAL may write out a block of the results' files from its cache in a
// call that reads, and say that that failed only here, the read itself
// succeeding (which read_source tells apart from a read that fails).
class QuietGdal {
 public:
  QuietGdal() {
    first_failure().clear();
    CPLPushErrorHandler(&QuietGdal::keep);
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  static std::string& first_failure() {
    thread_local std::string message;
    return message;
  }

 private:
  static void keep(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure && first_failure().empty()) first_failure() = message != nullptr ? message : "";
  }
};

// The cells terra reads as missing made NaN.
void mark_missing(double* values, std::size_t count, double nodata, double flag) {
  constexpr double kLowest = -3.4e37;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const bool below_lowest = nodata < kLowest;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = values[i];
    if ((below_lowest && v < kLowest) || v == nodata || v == flag) values[i] = nan;
  }
}

// The spacing of ascending layers where it is even (1 for one layer), else 0.
std::size_t even_step(const std::vector<std::size_t>& layers) {
  if (layers.size() < 2) return 1;
  const std::size_t step = layers[1] - layers[0];
  for (std::size_t i = 2; i < layers.size(); ++i)
    if (layers[i] - layers[i - 1] != step) return 0;
  return step;
}

}  // namespace

FileLayers::FileLayers(std::vector<FileLayer> layers, int rows, int columns)
    : layers_(std::move(layers)), rows_(rows), columns_(columns) {
  GDALAllRegister();
  for (std::size_t k = 0; k < layers_.size(); ++k) {
    auto source = std::find_if(sources_.begin(), sources_.end(),
                               [&](const Source& s) { return s.file == layers_[k].file; });
    if (source == sources_.end())
      source = sources_.insert(sources_.end(), Source{layers_[k].file, {}, {}, 0});
    source->layers.push_back(k);
    source->bands.push_back(layers_[k].band);
  }
  for (Source& source : sources_) source.step = even_step(source.layers);
}

FileLayers::~FileLayers() { close(); }

std::string FileLayers::unreadable() {
  make_room(1);
  for (std::size_t s = 0; s < sources_.size(); ++s) {
    if (std::string why = open(0, s); !why.empty()) return why;
    std::array<double, 6> transform{};
    if (GDALGetGeoTransform(static_cast<GDALDatasetH>(handles_[0][s]), transform.data()) != CE_None ||
        transform[2] != 0 || transform[4] != 0 || !(transform[5] < 0))
      return sources_[s].file + " is not north up";
  }
  return "";
}

void FileLayers::make_room(std::size_t parts) {
  if (handles_.size() < parts) handles_.resize(parts);
  if (spare_.size() < parts) spare_.resize(parts);
}

std::string FileLayers::read(std::size_t part, int block_first, int first, int end, double* cells,
                             std::size_t stride) {
  if (end <= first) return "";
  double* out = cells + static_cast<std::size_t>(first - block_first) * static_cast<std::size_t>(columns_);
  for (std::size_t s = 0; s < sources_.size(); ++s) {
    if (std::string why = open(part, s); !why.empty()) return why;
    if (std::string why = read_source(part, s, first, end, out, stride); !why.empty()) return why;
  }
  return "";
}

// The bands of one source in one call, straight into their layers where
// these are evenly spaced, else into the part's spare room and copied.
std::string FileLayers::read_source(std::size_t part, std::size_t s, int first, int end, double* out,
                                    std::size_t stride) {
  Source& source = sources_[s];
  auto* dataset = static_cast<GDALDatasetH>(handles_[part][s]);
  const std::size_t count = static_cast<std::size_t>(end - first) * static_cast<std::size_t>(columns_);
  double* into = out + source.layers.front() * stride;
  std::size_t band_space = source.step * stride;
  if (source.step == 0) {
    spare_[part].resize(source.layers.size() * count);
    into = spare_[part].data();
    band_space = count;
  }
  constexpr auto kCell = static_cast<GSpacing>(sizeof(double));
  const QuietGdal quiet;
  const CPLErr status =
      GDALDatasetRasterIOEx(dataset, GF_Read, 0, first, columns_, end - first, into, columns_, end - first,
                            GDT_Float64, static_cast<int>(source.bands.size()), source.bands.data(), kCell,
                            kCell * columns_, kCell * static_cast<GSpacing>(band_space), nullptr);
  // A failure GDAL reports in a read that succeeds need not be the file's: it
  // may be the writing out of a block of another file from the cache.
  if (status != CE_None) return "cannot read " + source.file + ": " + QuietGdal::first_failure();
  if (!QuietGdal::first_failure().empty())
    return "GDAL failed while reading " + source.file + ": " + QuietGdal::first_failure();
  for (std::size_t i = 0; i < source.layers.size(); ++i) {
    double* layer = out + source.layers[i] * stride;
    if (source.step == 0) std::copy_n(into + i * count, count, layer);
    int has_nodata = 0;
    const double nodata = GDALGetRasterNoDataValue(GDALGetRasterBand(dataset, source.bands[i]), &has_nodata);
    mark_missing(layer, count, has_nodata ? nodata : std::numeric_limits<double>::quiet_NaN(),
                 layers_[source.layers[i]].flag);
  }
  return "";
}

void FileLayers::close() {
  for (auto& set : handles_)
    for (void*& dataset : set)
      if (dataset != nullptr) GDALClose(static_cast<GDALDatasetH>(std::exchange(dataset, nullptr)));
}

std::string FileLayers::open(std::size_t part, std::size_t s) {
  auto& set = handles_[part];
  if (set.empty()) set.resize(sources_.size(), nullptr);
  if (set[s] != nullptr) return "";
  const QuietGdal quiet;
  const Source& source = sources_[s];
  GDALDatasetH dataset =
      GDALOpenEx(source.file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (dataset == nullptr) return "cannot open " + source.file + ": " + QuietGdal::first_failure();
  set[s] = dataset;
  for (const int number : source.bands) {
    if (number < 1 || number > GDALGetRasterCount(dataset))
      return source.file + " has no band " + std::to_string(number);
    GDALRasterBandH band = GDALGetRasterBand(dataset, number);
    if (GDALGetRasterBandXSize(band) != columns_ || GDALGetRasterBandYSize(band) != rows_)
      return source.file + " is not of the raster's size";
  }
  return "";
}

}  // namespace loamcalc_r
