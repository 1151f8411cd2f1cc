#include "app/measure/TomographyRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Convert.h"

namespace tomo {

double LayerRsp(int layer, int layers, double start, double end) {
  if (layers <= 1) return start;
  return (layers - 1 - layer) * (start - end) / (layers - 1) + end;
}

int32_t SetPointCode(double refValue, double rsp, double offset) {
  // The nearest code: a typed Rsp such as 0.9 arrives in single precision,
  // and its product with the reference falls a hair short of a whole code.
  return platform::RoundToInt(refValue * rsp + offset);
}

TLayerSetPoints LayerSetPoints(double refValue, double offset, int32_t min, int32_t max, double startRsp,
                               double endRsp, int layers) {
  TLayerSetPoints points;
  points.Start = SetPointCode(refValue, startRsp, offset);
  points.End = SetPointCode(refValue, endRsp, offset);
  const std::string pair = "Rsp " + RspText(startRsp) + " to " + RspText(endRsp) + " give the set points " +
                           std::to_string(points.Start) + " to " + std::to_string(points.End);
  // Written so that a NaN fails and is refused.
  auto inside = [&](double rsp, int32_t code) {
    return std::isfinite(refValue * rsp + offset) && code >= min && code <= max;
  };
  if (!inside(startRsp, points.Start) || !inside(endRsp, points.End)) {
    points.Problem = pair + ", outside this mode's set-point range of " + std::to_string(min) + " to " +
                     std::to_string(max) + ". Press \"Reset Rsp to 100%\" in this mode, or choose Rsp inside the range.";
  } else if (startRsp != endRsp && static_cast<int64_t>(points.Start) - points.End < layers - 1) {
    // The library truncates start - i x (start - end) / (layers - 1): with
    // steps under one code some layers share a set point.
    points.Problem = pair + ", too close for " + std::to_string(layers) +
                     " layers to be measured at set points of their own. Choose Rsp further apart or fewer layers.";
  }
  return points;
}

bool ParametersValid(int layers, double startRsp, double endRsp) {
  // Written so that a NaN fails every comparison and is refused.
  return layers > 1 && startRsp >= endRsp && startRsp <= 1.0 && endRsp >= 0.0;
}

int MaxLayers(int channels, int width, int height, uint64_t available) {
  constexpr uint64_t kBesideMatrices = 64 * 1024;
  const uint64_t points = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
  const uint64_t perLayer = static_cast<uint64_t>(std::max(channels, 0)) * points * sizeof(int32_t) + kBesideMatrices;
  return static_cast<int>(std::min<uint64_t>(available / 2 / perLayer, std::numeric_limits<int>::max()));
}

double ProposedRsp(double referenceLevel, double offset, double refValue) {
  const double rsp = (referenceLevel - offset) / refValue;
  if (std::isnan(rsp) || rsp > 1.0 || rsp < 0.0) return 1.0;
  return rsp;
}

double ProgressFactor(int line, int layer, int linesPerLayer, int layers) {
  if (line == 0 && layer == 0) return 1.0;
  return static_cast<double>(linesPerLayer) * layers / (static_cast<double>(line) * layers + layer);
}

int LinesPerLayer(int pattern, int width, int height) { return pattern % 2 == 0 ? height : width; }

bool InScannedPart(int pattern, int line, int x, int y) {
  switch (pattern) {
    case 0:
    case 2:
      return y <= line;
    case 4:
    case 6:
      return y >= line;
    case 1:
    case 7:
      return x <= line;
    case 3:
    case 5:
      return x >= line;
    default:
      return false;
  }
}

void ScannedLines(int pattern, int line, int lines, int& first, int& last) {
  switch (pattern) {
    case 0:
    case 2:
    case 1:
    case 7:
      first = 0;
      last = std::clamp(line + 1, 0, lines);
      break;
    case 4:
    case 6:
    case 3:
    case 5:
      first = std::max(line, 0);
      last = lines;
      break;
    default:
      first = last = 0;
  }
}

namespace {
// Patterns whose lines are scanned from index 0 upward.
bool Ascending(int pattern) { return pattern == 0 || pattern == 2 || pattern == 1 || pattern == 7; }
}  // namespace

void TLayerProgress::Begin(int pattern, int layers) {
  running_ = true;
  pattern_ = pattern;
  last_.assign(static_cast<std::size_t>(std::max(layers, 0)), -1);
}

void TLayerProgress::Report(int line, int layer) {
  if (layer < 0 || layer >= static_cast<int>(last_.size()) || line < 0) return;
  last_[static_cast<std::size_t>(layer)] = line;
}

void TLayerProgress::Finished(int layer, int lines, int& first, int& last) const {
  first = 0;
  last = std::max(lines, 0);
  // No run yet: nothing is being written.
  if (last_.empty()) return;
  const int reported = layer >= 0 && layer < static_cast<int>(last_.size()) ? last_[static_cast<std::size_t>(layer)] : -1;
  if (reported < 0) {
    last = 0;
  } else if (Ascending(pattern_)) {
    last = std::min(reported + 1, last);
  } else {
    first = std::min(reported, last);
  }
}

int TLayerProgress::LastLayerAt(int line, int layers) const {
  // No run yet: every layer holds its line. After a run, stopped or not,
  // the reports are what was measured.
  if (last_.empty()) return layers - 1;
  int found = -1;
  for (int layer = 0; layer < std::min(layers, static_cast<int>(last_.size())); ++layer) {
    const int reported = last_[static_cast<std::size_t>(layer)];
    const bool done = reported >= 0 && (Ascending(pattern_) ? line <= reported : line >= reported);
    if (!done) break;
    found = layer;
  }
  return found;
}

std::string ListBase(const std::string& listName) {
  const std::size_t slash = listName.find_last_of("/\\");
  const std::size_t dot = listName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return listName;
  return listName.substr(0, dot);
}

std::string LayerFileName(const std::string& base, int layer) { return base + std::to_string(layer) + ".spm"; }

std::string LayerFilesText(const std::string& base, const std::vector<int>& layers) {
  // Named by runs, and only a few of them: layers written with many gaps
  // between them would make a line the box could not show on the screen.
  constexpr int kNamedRuns = 4;
  std::string text;
  int runs = 0;
  for (std::size_t i = 0; i < layers.size();) {
    std::size_t last = i;
    while (last + 1 < layers.size() && layers[last + 1] == layers[last] + 1) ++last;
    if (runs == kNamedRuns && last + 1 < layers.size()) {
      text += " and " + std::to_string(layers.size() - i) + " more";
      break;
    }
    text += (text.empty() ? "" : ", ") + LayerFileName(base, layers[i]);
    if (last > i) text += (last == i + 1 ? ", " : " to ") + LayerFileName(base, layers[last]);
    ++runs;
    i = last + 1;
  }
  return text;
}

std::string RspText(double rsp) { return platform::FloatToStrF(rsp, platform::FloatFormat::Fixed, 5, 2); }

std::string ListLine(const std::string& layerFile, double rsp) { return layerFile + " " + RspText(rsp) + "\r\n"; }

std::string MinutesSeconds(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

int ProportionalHeight(int newWidth, int addedWidth, int addedHeight, int matrixWidth, int matrixHeight) {
  if (matrixWidth <= 0 || matrixHeight <= 0) return -1;
  // In double: a wide frame times a tall matrix overflows int.
  return static_cast<int>(static_cast<double>(matrixHeight) * (newWidth - addedWidth) / matrixWidth + addedHeight);
}

}  // namespace tomo
