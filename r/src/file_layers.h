// A raster's input layers read straight from their files with GDAL, so that
// the parts of a block are read on the threads that estimate them. Each part
// reads through dataset handles of its own (a GDAL dataset serves one thread
// at a time), one for each file, whose layers' bands it reads together (the
// bands of a pixel-interleaved file decompressed once); a layer's missing
// cells are those terra finds: the band's nodata value (where it is below
// -3.4e37, every value below that, as terra takes a float's lowest) and the
// flag set on the layer in R. Nothing here calls R, and GDAL's messages are
// kept from the handlers R's packages set.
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

  // "" where every layer can be read here as terra reads it (its band in its
  // file, of the raster's size, north up and not rotated), else why not.
  std::string unreadable();
  // Makes room for the handles of `parts` parts, before the parts run.
  void make_room(std::size_t parts);
  // Rows [first, end) of every layer read through the handles of `part` into
  // `cells` (a block of `stride` cells a layer): layer k from k * stride +
  // (first - block_first) * columns, the missing cells NaN. Returns what went
  // wrong, or "".
  std::string read(std::size_t part, int block_first, int first, int end, double* cells, std::size_t stride);
  void close();

 private:
  // A file and the layers that are bands of it, in the layers' order.
  struct Source {
    std::string file;
    std::vector<std::size_t> layers;
    std::vector<int> bands;
    std::size_t step;  // the layers' spacing where it is even (1 for one layer), else 0
  };

  std::string open(std::size_t part, std::size_t source);
  std::string read_source(std::size_t part, std::size_t source, int first, int end, double* out,
                          std::size_t stride);

  std::vector<FileLayer> layers_;
  std::vector<Source> sources_;
  int rows_;
  int columns_;
  std::vector<std::vector<void*>> handles_;  // GDAL datasets by part, then source
  std::vector<std::vector<double>> spare_;   // by part: a source's bands where its layers are unevenly spaced
};

}  // namespace loamcalc_r

#endif
