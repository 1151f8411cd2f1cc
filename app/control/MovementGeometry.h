#pragma once
// The scan area's arithmetic, beside the panel (Movement.h) that only moves
// values between its controls and this code: the selected rectangle in DAC
// units, the view of the field that the pictures show and its pixel
// mapping, the mouse editing of the rectangle, the zoom history and the
// derived scan parameters (step, lines, delay per point).
#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A rectangle in DAC units; Right − Left and Bottom − Top are the extents.
struct TDacRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 65535;
  int32_t Bottom = 65535;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TDacRect&) const = default;
};

struct TPixRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  bool Contains(int x, int y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
  bool operator==(const TPixRect&) const = default;
};

enum TSelEdge : uint8_t { seLeft = 0, seTop = 1, seRight = 2, seBottom = 3 };

enum class TAreaCursor { Cross, Move, SizeNWSE, SizeNESW, SizeWE, SizeNS };

// What the scan parameters come to for one selection.
struct TScanParameters {
  double Step = 0;
  // Step × X range / 65535.
  double StepNm = 0;
  int32_t Lines = 0;
  // Absent for a zero width: the delay edit keeps its text.
  std::optional<int32_t> Delay;
};

// Delay per point in µs for a selection `width` DAC units wide: slow enough
// for the tube on small fields, none above 37999 units.
int32_t DelayForWidth(int32_t width);
// Throws platform::ConvertError for a point count that is not a number or
// not above 0 (a step over no points has no meaning).
TScanParameters ComputeScanParameters(int32_t selWidth, int32_t selHeight, double pointsPerLine, int32_t xRange);
// The delay handed to the controller: the edit's value, 0 when empty or
// below 0, at most 245. Throws platform::ConvertError for other texts.
uint16_t PointDelayOf(const std::string& text);
// An integer count, −1 when the text is empty. Throws platform::ConvertError.
int32_t CountOf(const std::string& text);

class TScanAreaGeometry {
 public:
  explicit TScanAreaGeometry(int pictureWidth = 181, int pictureHeight = 181);

  int PictureWidth() const { return pictureWidth_; }
  int PictureHeight() const { return pictureHeight_; }

  // The view: DAC coordinates at the pictures' left and top and the extents
  // shown across and down.
  int32_t ViewOriginX = 0;
  int32_t ViewOriginY = 0;
  int32_t ViewWidth = 65535;
  int32_t ViewHeight = 65535;
  double PixelsPerUnitX = 0;
  double PixelsPerUnitY = 0;

  TDacRect SelMatrix;
  TPixRect SelPixels;
  double Step = 0;
  // Points per line as the panel shows them; −1 when not a number.
  int32_t NumPointX = 128;

  uint8_t Edges = 0;
  bool Moving = false;
  bool Sizing = false;
  int DragPointX = 0;
  int DragPointY = 0;
  TPixRect DragRect;
  TAreaCursor Cursor = TAreaCursor::Cross;

  int32_t SelPointX = 32767;
  int32_t SelPointY = 32767;
  int32_t PrevPointX = 32767;
  int32_t PrevPointY = 32767;
  int SelPointPixelX = 0;
  int SelPointPixelY = 0;

  // After every edge setter: the panel shows the edge, recomputes the scan
  // parameters and redraws.
  std::function<void(TSelEdge)> OnEdgeSet;
  // After a move of the whole rectangle.
  std::function<void()> OnMoved;

  int UnitsToPixelX(int64_t x) const;
  int UnitsToPixelY(int64_t y) const;
  int32_t PixelToUnitsX(int p) const;
  int32_t PixelToUnitsY(int p) const;

  int32_t SelWidth() const { return SelMatrix.Width(); }
  int32_t SelHeight() const { return SelMatrix.Height(); }
  static bool HasEdge(uint8_t edges, TSelEdge edge) { return (edges >> edge) & 1; }

  // Every edge is held on the field, 0 to 65535, as the point is: the
  // controller takes 16-bit codes, and a figure beyond the field would go
  // out as one on its far side. Nothing else is limited (a left edge right
  // of the right edge is taken).
  static int32_t OnField(int32_t value);
  void SetSelLeft(int32_t value);
  void SetSelTop(int32_t value);
  void SetSelRight(int32_t value);
  void SetSelBottom(int32_t value);
  // Width and height as typed may be far beyond the field (a range of 0 nm
  // makes any width infinite): the sum is formed without overflow.
  void SetSelWidth(int32_t value) { SetSelRight(Saturated(int64_t(SelMatrix.Left) + value)); }
  void SetSelHeight(int32_t value) { SetSelBottom(Saturated(int64_t(SelMatrix.Top) + value)); }
  static int32_t Saturated(int64_t value) {
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
  }
  void SquareWidth(bool anchorLeft);
  void SquareHeight(bool anchorTop);

  // The pixel rectangle and the point's pixel from the DAC values.
  void UpdatePixels();
  // Pixels per unit from the view; ends any drag.
  void ApplyView();

  // Mouse on the matrix picture.
  void MouseDown(int x, int y, bool rightButton, bool ctrl);
  // `square`: Shift held or the square box ticked.
  void MouseMove(int x, int y, bool ctrl, bool square);
  void MouseUp();

  // The point: mapped through the same view as the rectangle.
  void SetSelPointX(int32_t value);
  void SetSelPointY(int32_t value);
  void SelectPointAt(int x, int y);

  // Zoom history. A record holds the view, the selection and the matrix
  // picture as it was shown.
  struct TUndoMatrixData {
    TDacRect View;
    TDacRect Selection;
    QImage Picture;
  };
  // Refused (false) for a selection without area: the view would have no
  // pixel mapping.
  bool Zoom(const QImage& shownPicture);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The picture of the record stepped to (null when it held none); nothing
  // when the stack was empty.
  std::optional<QImage> Undo(const QImage& shownPicture);
  std::optional<QImage> Redo(const QImage& shownPicture);
  // The whole field, selected and shown; both histories emptied.
  void Reset();
  TDacRect View() const;

 private:
  void EdgeSet(TSelEdge edge);
  void HoverAt(int x, int y, bool ctrl);
  void DragMove(int x, int y);
  void DragSize(int x, int y, bool square);
  void ToggleExchangeCursor();
  std::optional<QImage> StepHistory(std::vector<TUndoMatrixData>& from, std::vector<TUndoMatrixData>& to,
                             const QImage& shownPicture);

  int pictureWidth_;
  int pictureHeight_;
  std::vector<TUndoMatrixData> undo_;
  std::vector<TUndoMatrixData> redo_;
};
