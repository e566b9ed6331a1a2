#include "file_layers.h"

#include <cpl_error.h>
#include <gdal.h>

#include <array>
#include <limits>
#include <utility>

namespace loamcalc_r {
namespace {

// GDAL's messages kept from R while it lives (the handler terra sets calls
// R, which no worker thread may), the first failure on this thread kept:
// GDAL may write out a block of the results' files from its cache in a
// call that reads, and say that that failed only here.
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

}  // namespace

FileLayers::FileLayers(std::vector<FileLayer> layers, int rows, int columns)
    : layers_(std::move(layers)), rows_(rows), columns_(columns) {
  GDALAllRegister();
}

FileLayers::~FileLayers() { close(); }

std::string FileLayers::unreadable() {
  make_room(1);
  for (std::size_t k = 0; k < layers_.size(); ++k) {
    if (std::string why = open(0, k); !why.empty()) return why;
    std::array<double, 6> transform{};
    if (GDALGetGeoTransform(static_cast<GDALDatasetH>(handles_[0][k]), transform.data()) != CE_None ||
        transform[2] != 0 || transform[4] != 0 || !(transform[5] < 0))
      return layers_[k].file + " is not north up";
  }
  return "";
}

void FileLayers::make_room(std::size_t parts) {
  if (handles_.size() < parts) handles_.resize(parts);
}

std::string FileLayers::read(std::size_t part, int block_first, int first, int end, std::size_t stride) {
  const QuietGdal quiet;
  const auto width = static_cast<std::size_t>(columns_);
  for (std::size_t k = 0; k < layers_.size() && end > first; ++k) {
    if (std::string why = open(part, k); !why.empty()) return why;
    double* out = cells_.data() + k * stride + static_cast<std::size_t>(first - block_first) * width;
    GDALRasterBandH band = GDALGetRasterBand(static_cast<GDALDatasetH>(handles_[part][k]), layers_[k].band);
    if (GDALRasterIO(band, GF_Read, 0, first, columns_, end - first, out, columns_, end - first, GDT_Float64,
                     0, 0) != CE_None ||
        !QuietGdal::first_failure().empty())
      return "cannot read " + layers_[k].file + ": " + QuietGdal::first_failure();
    int has_nodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    mark_missing(out, static_cast<std::size_t>(end - first) * width,
                 has_nodata ? nodata : std::numeric_limits<double>::quiet_NaN(), layers_[k].flag);
  }
  return "";
}

void FileLayers::close() {
  for (auto& set : handles_)
    for (void*& dataset : set)
      if (dataset != nullptr) GDALClose(static_cast<GDALDatasetH>(std::exchange(dataset, nullptr)));
}

std::string FileLayers::open(std::size_t part, std::size_t k) {
  auto& set = handles_[part];
  if (set.empty()) set.resize(layers_.size(), nullptr);
  if (set[k] != nullptr) return "";
  const QuietGdal quiet;
  const FileLayer& layer = layers_[k];
  GDALDatasetH dataset =
      GDALOpenEx(layer.file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (dataset == nullptr) return "cannot open " + layer.file + ": " + QuietGdal::first_failure();
  set[k] = dataset;
  if (layer.band < 1 || layer.band > GDALGetRasterCount(dataset))
    return layer.file + " has no band " + std::to_string(layer.band);
  GDALRasterBandH band = GDALGetRasterBand(dataset, layer.band);
  if (GDALGetRasterBandXSize(band) != columns_ || GDALGetRasterBandYSize(band) != rows_)
    return layer.file + " is not of the raster's size";
  return "";
}

}  // namespace loamcalc_r
