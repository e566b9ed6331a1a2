// A raster's input layers read straight from their files with GDAL, so that
// the parts of a block are read on the threads that estimate them. Each part
// reads through dataset handles of its own (a GDAL dataset serves one thread
// at a time); a layer's missing cells are those terra finds: the band's
// nodata value (where it is below -3.4e37, every value below that, as terra
// takes a float's lowest) and the flag set on the layer in R. Nothing here
// calls R, and GDAL's messages are kept from the handlers R's packages set.
#ifndef LOAMCALC_R_FILE_LAYERS_H
#define LOAMCALC_R_FILE_LAYERS_H

#include <cstddef>
#include <string>
#include <vector>

namespace loamcalc_r {

struct FileLayer {
  std::string file;
  int band;     // from 1
  double flag;  // NaN: none
};

class FileLayers {
 public:
  FileLayers(std::vector<FileLayer> layers, int rows, int columns);
  ~FileLayers();
  FileLayers(const FileLayers&) = delete;
  FileLayers& operator=(const FileLayers&) = delete;

  int columns() const { return columns_; }
  std::size_t count() const { return layers_.size(); }
  // Where the rows read go: layer k of a block of n cells from k * n.
  std::vector<double>& cells() { return cells_; }

  // "" where every layer can be read here as terra reads it (its band in its
  // file, of the raster's size, north up and not rotated), else why not.
  std::string unreadable();
  // Makes room for the handles of `parts` parts, before the parts run.
  void make_room(std::size_t parts);
  // Rows [first, end) of every layer read through the handles of `part` into
  // cells(): layer k from k * stride + (first - block_first) * columns, the
  // missing cells NaN. Returns what went wrong, or "".
  std::string read(std::size_t part, int block_first, int first, int end, std::size_t stride);
  void close();

 private:
  std::string open(std::size_t part, std::size_t layer);

  std::vector<FileLayer> layers_;
  int rows_;
  int columns_;
  std::vector<std::vector<void*>> handles_;  // GDAL datasets by part, then layer
  std::vector<double> cells_;
};

}  // namespace loamcalc_r

#endif
