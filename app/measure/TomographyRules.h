#pragma once
// The arithmetic of the multilayer scan, free of widgets: the set point of
// every layer, the progress estimate, which points of a layer are scanned
// already, and the names and lines of the layer list file.
#include <cstdint>
#include <string>
#include <vector>

namespace tomo {

// Rsp of layer `layer` of `layers`: layer 0 has `start`, the last `end`,
// evenly spaced between. A single layer has `start`.
double LayerRsp(int layer, int layers, double start, double end);

// The feedback set point of a relative set point: the code nearest to
// ref * rsp + offset, unbounded (saturating at the 32-bit range, NaN 0):
// whether it fits is for LayerSetPoints to say.
int32_t SetPointCode(double refValue, double rsp, double offset);

// The set points of the first and the last layer, or why the run must not
// start: a layer's set point is refused when it leaves the mode's set-point
// range min..max, and so are set points too close to give each of `layers`
// layers one of its own, as the library steps between them, while their Rsp
// differ (the viewer and the list would record layers never measured).
struct TLayerSetPoints {
  int32_t Start = 0;
  int32_t End = 0;
  std::string Problem;  // empty when the run may start
};
TLayerSetPoints LayerSetPoints(double refValue, double offset, int32_t min, int32_t max, double startRsp,
                               double endRsp, int layers);

// Whether a multilayer scan may start: more than one layer, and Rsp falling
// (or level) from start to end within 0..1. An Rsp outside that range would
// be clamped in the set point while the viewer and the list recorded it.
bool ParametersValid(int layers, double startRsp, double endRsp);

// The most layers of `channels` channels of `width` × `height` points that
// may be held in `available` bytes of memory: each layer's matrices plus
// what its views, list entries and container thumbnail take, in half of
// what is available, so that the rest of the program and the system keep
// theirs. Asked before any layer is made.
int MaxLayers(int channels, int width, int height, uint64_t available);

// The Rsp the parameter dialog proposes: the one whose set point
// (SetPointCode with the same offset) is the current reference level,
// (reference level - offset) / reference value; 1 when that is above 1,
// negative or not a number.
double ProposedRsp(double referenceLevel, double offset, double refValue);

// Factor from elapsed to total time after line `line` of layer `layer`:
// 1 at the very first report.
double ProgressFactor(int line, int layer, int linesPerLayer, int layers);

// Lines of a layer: rows for even patterns, columns for odd ones.
int LinesPerLayer(int pattern, int width, int height);

// Whether point (x, y) lies in the part of a layer already scanned when
// `line` was the last line reported. The reported line is scanned in every
// direction, as in the live scan viewer: otherwise the last line of a
// finished layer would stay white.
bool InScannedPart(int pattern, int line, int x, int y);

// The rows (even patterns) or columns (odd) that InScannedPart colours, as
// a half-open range [first, last), empty when first >= last.
void ScannedLines(int pattern, int line, int lines, int& first, int& last);

// The lines of every layer that the scan worker is done with, as the
// viewer knows them from the lines reported so far. The worker fills the
// next line of some layer at any moment, so only these may be read while
// it runs; once it has ended, they are still all that was measured: a
// stopped run leaves the rest of each layer unscanned.
class TLayerProgress {
 public:
  // A run starts: no line of any layer is finished yet.
  void Begin(int pattern, int layers);
  // WM_SCAN_LINE (line, layer) arrived.
  void Report(int line, int layer);
  // The worker has ended (or never started); the reports stay.
  void End() { running_ = false; }
  bool Running() const { return running_; }
  // The finished rows (even patterns) or columns (odd) of `layer` among its
  // `lines`, as a half-open range [first, last), empty when first >= last;
  // every line before the first run.
  void Finished(int layer, int lines, int& first, int& last) const;
  // The last layer whose line `line` is finished, by the reports also once
  // the worker has ended: `layers` - 1 before the first run, -1 when no
  // layer has got that far.
  int LastLayerAt(int line, int layers) const;

 private:
  bool running_ = false;
  int pattern_ = 0;
  // The last line reported for each layer; -1 for none.
  std::vector<int> last_;
};

// The height a window takes at `newWidth` so that the image inside keeps the
// matrix's proportions; `addedWidth` and `addedHeight` are what the window
// adds around the image. -1 for an empty matrix, which has none to keep.
int ProportionalHeight(int newWidth, int addedWidth, int addedHeight, int matrixWidth, int matrixHeight);

// The list's name without its extension: cut at the last "." of the file
// name only, never at a "." of a folder.
std::string ListBase(const std::string& listName);
// "<base><layer>.spm".
std::string LayerFileName(const std::string& base, int layer);
// The layer files `layers` (ascending) as a box names them: runs of
// consecutive layers as "<first> to <last>", the runs apart by ", ".
std::string LayerFilesText(const std::string& base, const std::vector<int>& layers);
// One line of the list: the layer file, a blank, the Rsp in fixed notation
// (5 significant digits, 2 decimals, the process separator) and a line end.
std::string ListLine(const std::string& layerFile, double rsp);
// Rsp as the labels show it: the same fixed notation.
std::string RspText(double rsp);

// "nn:ss" of a span in milliseconds.
std::string MinutesSeconds(int64_t milliseconds);

}  // namespace tomo
