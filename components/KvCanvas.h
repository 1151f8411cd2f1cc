#pragma once
// The drawing layer of the components and of every form that draws: colours,
// pens, brushes, fonts, a canvas with the pixel rules the pictures were
// designed for (a line leaves out its end point, an outline covers
// left..right-1), and bitmaps whose pixel memory is laid out as the pictures
// expect (24-bit pixels stored blue, green, red; rows padded to 32 bits).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

class QColor;
class QFont;
class QPainter;
class QPaintDevice;

namespace KvC {

// 0x00BBGGRR, red in the lowest byte. Values with the high bit set name a
// system colour by the index in their low byte.
using TColor = int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The plain 0x00BBGGRR value of a colour; system colours come from one fixed
// table (the classic desktop scheme), so pictures do not depend on the theme.
TColor ColorToRGB(TColor color);
constexpr TColor RGBColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(red | (green << 8) | (blue << 16));
}
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

struct TPoint {
  int x = 0;
  int y = 0;
  TPoint() = default;
  TPoint(int ax, int ay) : x(ax), y(ay) {}
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TSize&) const = default;
};
using SIZE = TSize;

// Right and bottom are exclusive: (0, 0, 10, 5) covers ten by five pixels.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  TRect() = default;
  TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return TRect(l, t, r, b); }
inline TRect Bounds(int x, int y, int w, int h) { return TRect(x, y, x + w, y + h); }
inline void InflateRect(TRect& r, int dx, int dy) {
  r.Left -= dx;
  r.Top -= dy;
  r.Right += dx;
  r.Bottom += dy;
}
inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
inline bool PtInRect(const TRect& r, const TPoint& p) {
  return p.x >= r.Left && p.x < r.Right && p.y >= r.Top && p.y < r.Bottom;
}

enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TTextLayout : uint8_t { tlTop = 0, tlCenter = 1, tlBottom = 2 };

enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
// ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble as bits.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

// The run-time library's exception: a message and nothing else.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

class TObject {
 public:
  virtual ~TObject() = default;
};
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
 public:
  // The default refuses every source, as the run-time library does.
  virtual void Assign(TPersistent* Source);
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t { pmCopy, pmNot, pmXor, pmNotXor };

class TPen : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int Width() const { return width_; }
  void SetWidth(int value);  // below 1 counts as 1
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle value);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode value);
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
};

enum TBrushStyle : uint8_t {
  bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};

class TBrush : public TPersistent {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle value);
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

 private:
  void Changed();
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// Sizes are points at 96 pixels per inch, as the forms were laid out.
class TFont : public TPersistent {
 public:
  static constexpr int PixelsPerInch = 96;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  int Size() const { return size_; }
  void SetSize(int value);
  // Negative: character height in pixels, as the run-time library keeps it.
  int Height() const;
  void SetHeight(int value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);
  // Rotation of written text in tenths of a degree, counter-clockwise.
  int Orientation() const { return orientation_; }
  void SetOrientation(int value);
  void Assign(TPersistent* Source) override;
  QFont ToQFont() const;

  TNotifyEvent OnChange;

 private:
  void Changed();
  std::string name_ = "MS Sans Serif";
  int size_ = 8;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  int orientation_ = 0;
};

// Measures a text in a font without rotation: width and height in pixels.
// Layouts that depend on text sizes take one, so that tests can pass a
// fixed-size measurer and never depend on the machine's fonts.
using TTextMeasurer = std::function<TSize(const TFont& font, const std::string& text)>;
TSize MeasureTextWithQt(const TFont& font, const std::string& text);

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TCanvas;

class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  void SetWidth(int value) { SetSize(value, Height()); }
  void SetHeight(int value) { SetSize(Width(), value); }
  // Keeps the pixels that both sizes share; new pixels are black.
  void SetSize(int width, int height);
  bool Empty() const { return image_.isNull() || image_.width() <= 0 || image_.height() <= 0; }

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat value);
  int BitsPerPixel() const;
  // Row stride: width times bits per pixel, rounded up to 32 bits.
  int BytesPerLine() const;

  TCanvas* Canvas();
  // A bitmap or null (null empties this one).
  void Assign(TPersistent* Source) override;
  void AssignImage(const QImage& image);

  // Picture line y, the top line being 0. Null outside the bitmap.
  uint8_t* ScanLine(int y);
  // Memory row r of the original's pixel memory, which lies bottom line
  // first: row 0 is the bottom line of the picture.
  uint8_t* MemoryRow(int r);
  const uint8_t* MemoryRow(int r) const;
  const QImage& Image() const { return image_; }

  // Windows bitmap file: 24-bit pixels for pf24bit and every format that
  // has no exact file form, 32-bit for pf32bit/pfDevice. Throws Exception
  // when the file cannot be written; an earlier file is replaced only by a
  // complete new one.
  void SaveToFile(const std::string& fileName) const;
  // Throws Exception when the file is not a readable picture.
  void LoadFromFile(const std::string& fileName);

  // Draw leaves out pixels of TransparentColor when set (clDefault: the
  // colour of the bottom-left pixel).
  bool Transparent = false;
  TColor TransparentColor = clDefault;

  TNotifyEvent OnChange;
  void Changed();

 private:
  friend class TCanvas;
  QImage& WritableImage() { return image_; }
  QImage image_;
  TPixelFormat format_ = pfDevice;
  std::unique_ptr<TCanvas> canvas_;
};

// Text drawing flags of the system's aligned text output.
constexpr unsigned DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_TOP = 0x0, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                   DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

class TCanvas : public TPersistent {
 public:
  // The canvas of a bitmap (what TBitmap::Canvas gives).
  explicit TCanvas(TBitmap* bitmap);
  // A canvas on a widget or other paint device, for use inside its paint
  // event only; it draws through one painter that lives as long as it does.
  explicit TCanvas(QPaintDevice* device);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen* Pen() { return &pen_; }
  TBrush* Brush() { return &brush_; }
  TFont* Font() { return &font_; }
  void SetPen(TPen* value) { pen_.Assign(value); }
  void SetBrush(TBrush* value) { brush_.Assign(value); }
  void SetFont(TFont* value) { font_.Assign(value); }
  TPoint PenPos() const { return penPos_; }
  void SetPenPos(TPoint p) { penPos_ = p; }

  void MoveTo(int x, int y) { penPos_ = TPoint(x, y); }
  // From the pen position to (x, y), leaving out (x, y) itself.
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);
  // Filled with the brush, outlined with the pen.
  void Polygon(const std::vector<TPoint>& points);
  // Outline covers Left..Right-1 and Top..Bottom-1; the inside is filled
  // with the brush. With a clear pen the fill ends one pixel earlier.
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int l, int t, int r, int b);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // Left..Right-1 by Top..Bottom-1 in the brush, the pen untouched.
  void FillRect(const TRect& r);
  // A one-pixel frame in the brush colour.
  void FrameRect(const TRect& r);

  // Text with its top left corner at (x, y), rotated by the font's
  // orientation; the text cell is filled with the brush unless the brush is
  // clear. Moves the pen position to the end of the text.
  void TextOut(int x, int y, const std::string& text);
  // TextOut clipped to r.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  // The system's aligned text output with DT_ flags; returns the text height.
  int DrawText(const std::string& text, TRect& r, unsigned format);
  TSize TextExtent(const std::string& text) const;
  int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) const { return TextExtent(text).cy; }
  void SetTextMeasurer(TTextMeasurer measurer) { measurer_ = std::move(measurer); }
  const TTextMeasurer& TextMeasurer() const { return measurer_; }

  // Block copy of the whole bitmap with its top left at (x, y); honours the
  // bitmap's Transparent setting.
  void Draw(int x, int y, TBitmap* bitmap);
  // Scaled into r without smoothing.
  void StretchDraw(const TRect& r, TBitmap* bitmap);
  // Part src of another canvas's bitmap, scaled without smoothing into dest.
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);
  // As CopyRect from a bitmap, but pixels of `transparent` are drawn in the
  // brush colour.
  void BrushCopy(const TRect& dest, TBitmap* source, const TRect& src, TColor transparent);

  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  TBitmap* Bitmap() const { return bitmap_; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 private:
  struct Surface;
  bool Drawable() const;
  void Changing();
  void Changed();
  void Plot(int x, int y, uint32_t rgb, TPenMode mode);
  void Span(int x0, int x1, int y, uint32_t rgb, TPenMode mode);
  void ThinLine(int x0, int y0, int x1, int y1);
  void ThinFrame(int l, int t, int r, int b, uint32_t rgb, TPenMode mode);
  void FillArea(int l, int t, int r, int b);
  QPainter* BeginPainter();
  void EndPainter();
  void TextCell(QPainter& p, int x, int y, const std::string& text);
  int Width() const;
  int Height() const;

  TBitmap* bitmap_ = nullptr;
  QPaintDevice* device_ = nullptr;
  std::unique_ptr<QPainter> devicePainter_;
  std::unique_ptr<QPainter> imagePainter_;
  TPen pen_;
  TBrush brush_;
  TFont font_;
  TPoint penPos_;
  TTextMeasurer measurer_ = MeasureTextWithQt;
};

// Width nested one-pixel frames just inside r, upper and left edges in
// topColor, lower and right edges in bottomColor; r shrinks by width on every
// side.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width);

}  // namespace KvC
