/*
 * Draws lines, shapes, text and pictures with a pen, a brush and a font, either into a QImage held
 * by a bitmap or straight onto a Qt paint device. Colours are 0x00BBGGRR values, and system
 * colours are resolved through ColorToRGB before they become pixels. Thin lines, solid fills and
 * frames end in Plot and Span, which write pixels themselves; wide lines, hatches, text and
 * scaling borrow a QPainter between BeginPainter and EndPainter. Drawing is bracketed by Changing
 * and Changed, and the canvas passes Changed on to its bitmap. The bitmap side keeps its pixel
 * format in step with the QImage and reads and writes bitmap files.
 */
#include "components/KvCanvas.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/Process.h"

namespace KvC {

namespace {

// The classic desktop scheme, indexed by the low byte of a system colour.
constexpr std::array<TColor, 25> kSystemColors = {
    RGBColor(212, 208, 200),  // scroll bar
    RGBColor(58, 110, 165),   // desktop
    RGBColor(10, 36, 106),    // active caption
    RGBColor(128, 128, 128),  // inactive caption
    RGBColor(212, 208, 200),  // menu
    RGBColor(255, 255, 255),  // window
    RGBColor(0, 0, 0),        // window frame
    RGBColor(0, 0, 0),        // menu text
    RGBColor(0, 0, 0),        // window text
    RGBColor(255, 255, 255),  // caption text
    RGBColor(212, 208, 200),  // active border
    RGBColor(212, 208, 200),  // inactive border
    RGBColor(128, 128, 128),  // application work space
    RGBColor(10, 36, 106),    // highlight
    RGBColor(255, 255, 255),  // highlight text
    RGBColor(212, 208, 200),  // button face
    RGBColor(128, 128, 128),  // button shadow
    RGBColor(128, 128, 128),  // grey text
    RGBColor(0, 0, 0),        // button text
    RGBColor(212, 208, 200),  // inactive caption text
    RGBColor(255, 255, 255),  // button highlight
    RGBColor(64, 64, 64),     // 3-D dark shadow
    RGBColor(212, 208, 200),  // 3-D light
    RGBColor(0, 0, 0),        // tool tip text
    RGBColor(255, 255, 225),  // tool tip background
};

// 24-bit pictures use BGR888 because its bytes lie blue, green, red, the order a bitmap file
// needs, so SaveToFile can append rows unchanged. Device pictures are held exactly like 32-bit
// ones.
QImage::Format QtFormat(TPixelFormat format) {
  switch (format) {
    case pf1bit: return QImage::Format_Mono;
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_BGR888;
    case pfDevice:
    case pf32bit: break;
  }
  return QImage::Format_RGB32;
}

// Gives palette pictures a fixed table: in 8-bit ones the index equals the brightness, in 1-bit
// ones 0 is black and 1 is white. Other formats pass through untouched.
void GreyTable(QImage& image) {
  if (image.format() == QImage::Format_Indexed8) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
    image.setColorTable(table);
  } else if (image.format() == QImage::Format_Mono) {
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  }
}

// Returns a null image when either side is zero or negative, so callers test isNull. QImage leaves
// the pixels of a new picture uninitialised; the fill makes them black in each format used here.
QImage NewImage(int width, int height, TPixelFormat format) {
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QtFormat(format));
  GreyTable(image);
  image.fill(0);
  return image;
}

// Combines two 0x00BBGGRR colours; the mask keeps a complement from setting the unused top byte.
// Drawing twice with pmXor or pmNotXor restores the old pixel. With pmNotXor a red pen 0x0000FF on
// white 0xFFFFFF gives 0x0000FF, so the pen's own colour shows on white.
uint32_t ApplyMode(uint32_t dest, uint32_t pen, TPenMode mode) {
  switch (mode) {
    case pmNot: return ~dest & 0xFFFFFF;
    case pmXor: return (dest ^ pen) & 0xFFFFFF;
    case pmNotXor: return ~(dest ^ pen) & 0xFFFFFF;
    case pmCopy: break;
  }
  return pen;
}

// Dash patterns of one-pixel pens, in pixels on and off.
const std::vector<int>& DashPattern(TPenStyle style) {
  // The lists are static because a reference to them is returned. Entries alternate between on and
  // off, and each list needs an even length, since ThinLine tells ink from gap by the parity of
  // the index as it wraps round.
  static const std::vector<int> solid;
  static const std::vector<int> dash{18, 6};
  static const std::vector<int> dot{3, 3};
  static const std::vector<int> dashDot{9, 6, 3, 6};
  static const std::vector<int> dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case psDash: return dash;
    case psDot: return dot;
    case psDashDot: return dashDot;
    case psDashDotDot: return dashDotDot;
    // psInsideFrame lands here and is drawn unbroken; psClear does too, so callers have to turn it
    // away beforehand.
    default: return solid;
  }
}

// bsClear would also come out as a solid pattern, so callers rule it out before asking for a
// hatch.
Qt::BrushStyle QtHatch(TBrushStyle style) {
  switch (style) {
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
}

// 0x00BBGGRR to and from a pixel of a 32-bit picture (0xFFRRGGBB).
inline uint32_t ToRGB32(uint32_t rgb) { return 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }
// Drops the opaque top byte and swaps red and blue, so that ApplyMode sees both colours in one
// order: 0xFF102030 becomes 0x00302010.
inline uint32_t FromRGB32(uint32_t pixel) { return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16); }

// count pixels of a 24-bit row (bytes blue, green, red) in one colour: the
// first pixel is written and then copied onto the rest in doubling blocks.
void FillBGR888(uint8_t* p, int count, uint32_t rgb) {
  if (count <= 0) return;
  p[0] = uint8_t(rgb >> 16);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb);
  const size_t total = size_t(count) * 3;
  // The block copied is at most as long as what is already filled, so source and target do not
  // overlap, which memcpy requires. For 5 pixels (15 bytes) the filled length goes 3, 6, 12, 15,
  // the last copy being cut to 3 bytes.
  for (size_t filled = 3; filled < total;) {
    const size_t n = std::min(filled, total - filled);
    std::memcpy(p + filled, p, n);
    filled += n;
  }
}

// Text is taken as UTF-8, and the length is passed along so that a zero byte inside the string
// does not end it early.
QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Shifting the value puts the low byte first whatever the byte order of the host: 0x1234 is
// written as 0x34, 0x12.
void PutLE16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void PutLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// A negative value marks a system colour, whose low byte indexes the table: 0x80000005 gives entry
// 5, the white of a window. Indexes past the table give black, and plain colours lose their top
// byte.
TColor ColorToRGB(TColor color) {
  if (color < 0) {
    const unsigned index = static_cast<unsigned>(color) & 0xFF;
    return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
  }
  return color & 0xFFFFFF;
}

QColor ToQColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& color) {
  return RGBColor(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

// The Assign methods below fall back to this when the source is of another type. For pens, brushes
// and fonts a null source ends here as well, because dynamic_cast of null gives null.
void TPersistent::Assign(TPersistent*) { throw Exception("Cannot assign to this object"); }

void TPen::Changed() {
  if (OnChange) OnChange(this);
}
void TPen::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}
void TPen::SetWidth(int value) {
  // Clamped before the comparison, so asking for width 0 on a pen of width 1 counts as no change
  // and notifies nobody.
  value = std::max(value, 1);
  if (value == width_) return;
  width_ = value;
  Changed();
}
void TPen::SetStyle(TPenStyle value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}
void TPen::SetMode(TPenMode value) {
  if (value == mode_) return;
  mode_ = value;
  Changed();
}
// Copies the fields directly rather than through the setters, so the handler runs once for the
// whole change, even if the values were equal. The receiver keeps its own OnChange.
void TPen::Assign(TPersistent* Source) {
  auto* pen = dynamic_cast<TPen*>(Source);
  if (!pen) return TPersistent::Assign(Source);
  if (pen == this) return;
  color_ = pen->color_;
  width_ = pen->width_;
  style_ = pen->style_;
  mode_ = pen->mode_;
  Changed();
}

void TBrush::Changed() {
  if (OnChange) OnChange(this);
}
void TBrush::SetColor(TColor value) {
  // A clear brush goes on even when the colour is the same, since the style still has to change to
  // solid below.
  if (value == color_ && style_ != bsClear) return;
  color_ = value;
  // Giving a clear brush a colour makes it solid again.
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}
// The colour is kept when the style becomes clear, so setting a visible style later brings it
// back.
void TBrush::SetStyle(TBrushStyle value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}
void TBrush::Assign(TPersistent* Source) {
  auto* brush = dynamic_cast<TBrush*>(Source);
  if (!brush) return TPersistent::Assign(Source);
  if (brush == this) return;
  color_ = brush->color_;
  style_ = brush->style_;
  Changed();
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}
void TFont::SetName(const std::string& value) {
  if (value == name_) return;
  name_ = value;
  Changed();
}
void TFont::SetSize(int value) {
  if (value == size_) return;
  size_ = value;
  Changed();
}
// Converts points to pixels, negated: at 96 pixels per inch a size of 10 gives 13.33, rounded to
// -13.
int TFont::Height() const { return -static_cast<int>(std::lround(size_ * double(PixelsPerInch) / 72.0)); }
// Only whole points are stored, so a height may not read back as set: at 96 pixels per inch -14 is
// 10.5 points, kept as 11, which Height reports as -15.
void TFont::SetHeight(int value) {
  SetSize(static_cast<int>(std::lround(-value * 72.0 / PixelsPerInch)));
}
void TFont::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}
void TFont::SetStyle(TFontStyles value) {
  if (value == style_) return;
  style_ = value;
  Changed();
}
void TFont::SetOrientation(int value) {
  if (value == orientation_) return;
  orientation_ = value;
  Changed();
}
void TFont::Assign(TPersistent* Source) {
  auto* font = dynamic_cast<TFont*>(Source);
  if (!font) return TPersistent::Assign(Source);
  if (font == this) return;
  name_ = font->name_;
  size_ = font->size_;
  color_ = font->color_;
  style_ = font->style_;
  orientation_ = font->orientation_;
  Changed();
}
QFont TFont::ToQFont() const {
  QFont font(ToQString(name_));
  // Qt rejects a pixel size of zero or less, hence the lower limit of 1. The orientation is not
  // part of the QFont; TextCell applies it by rotating the painter.
  font.setPixelSize(std::max(1, -Height()));
  font.setBold(style_ & fsBold);
  font.setItalic(style_ & fsItalic);
  font.setUnderline(style_ & fsUnderline);
  font.setStrikeOut(style_ & fsStrikeOut);
  return font;
}

// The height is that of a line in the font, not of the ink, so an empty string still has a height.
// The orientation plays no part.
TSize MeasureTextWithQt(const TFont& font, const std::string& text) {
  const QFontMetrics metrics(font.ToQFont());
  return TSize{metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

// Keeps the old picture at the top left and leaves any added area black. Negative sides count as
// 0, and an unchanged size returns early without touching pixels or calling the handler.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width() && height == Height()) return;
  QImage resized = NewImage(width, height, format_);
  // Raw rows can be copied because image_ is kept in the layout that format_ stands for, the same
  // one NewImage has just used. Rounding bits up to bytes matters for 1-bit pictures, where 10
  // pixels take 2 bytes.
  if (!resized.isNull() && !image_.isNull()) {
    const int rows = std::min(height, image_.height());
    const int bits = std::min(width, image_.width()) * image_.depth();
    const int bytes = (bits + 7) / 8;
    for (int y = 0; y < rows; ++y) std::memcpy(resized.scanLine(y), image_.constScanLine(y), size_t(bytes));
  }
  image_ = resized;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value == format_) return;
  // Stored even while there is no picture, so that a later SetSize allocates in this format.
  // pf32bit and pfDevice share one layout, so switching between them leaves the pixels alone.
  format_ = value;
  if (!image_.isNull() && image_.format() != QtFormat(value)) {
    QImage converted = image_.convertToFormat(QtFormat(value), Qt::ThresholdDither);
    if (converted.format() == QImage::Format_Indexed8) {
      // Pictures of the program are grey ramps: keep the grey table so
      // that a pixel's index is its brightness.
      QImage grey = NewImage(image_.width(), image_.height(), value);
      // Reads the original picture rather than the converted one, whose palette Qt has chosen
      // itself. The brightness from qGray is a weighted mean, so pure red becomes 87 and not 255.
      for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) row[x] = uchar(qGray(image_.pixel(x, y)));
      }
      converted = grey;
    }
    image_ = converted;
  }
  Changed();
}

int TBitmap::BitsPerPixel() const {
  switch (format_) {
    case pf1bit: return 1;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: break;
  }
  return 32;
}

// Rounds a row up to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, which take 8 words
// or 32 bytes.
int TBitmap::BytesPerLine() const { return ((Width() * BitsPerPixel() + 31) / 32) * 4; }

// Created on first use and owned by the bitmap, so the returned pointer must not be deleted or
// kept longer than the bitmap.
TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
  return canvas_.get();
}

void TBitmap::Assign(TPersistent* Source) {
  // A null source empties the picture but keeps the pixel format and the transparency settings.
  if (Source == nullptr) {
    image_ = QImage();
    Changed();
    return;
  }
  auto* bitmap = dynamic_cast<TBitmap*>(Source);
  if (!bitmap) return TPersistent::Assign(Source);
  if (bitmap == this) return;
  // QImage shares its pixels until one side is written to, so this copies no rows. The canvas and
  // the handler stay those of the receiver.
  image_ = bitmap->image_;
  format_ = bitmap->format_;
  Transparent = bitmap->Transparent;
  TransparentColor = bitmap->TransparentColor;
  Changed();
}

// The format follows the depth of the image; deeper pictures, and a null one with depth 0, are
// recorded as pf32bit.
void TBitmap::AssignImage(const QImage& image) {
  switch (image.depth()) {
    case 1: format_ = pf1bit; break;
    case 8: format_ = pf8bit; break;
    case 16: format_ = image.format() == QImage::Format_RGB555 ? pf15bit : pf16bit; break;
    case 24: format_ = pf24bit; break;
    default: format_ = pf32bit; break;
  }
  // Several Qt formats share a depth, so the picture is brought to the one layout the pixel code
  // expects. RGB888, for instance, becomes BGR888.
  image_ = image.isNull() ? QImage() : image.convertToFormat(QtFormat(format_));
  Changed();
}

// Counts rows from the top and gives null outside the picture. Asking for a writable row makes
// QImage separate from any copy it shares pixels with, so fetch it once per row, and fetch it
// again after a resize.
uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= Height()) return nullptr;
  return image_.scanLine(y);
}

uint8_t* TBitmap::MemoryRow(int r) { return ScanLine(Height() - 1 - r); }

const uint8_t* TBitmap::MemoryRow(int r) const {
  if (r < 0 || r >= Height()) return nullptr;
  // The const row leaves shared pixels shared, unlike the writable version.
  return image_.constScanLine(Height() - 1 - r);
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  QImage image = image_;
  // 32-bit, device and 8-bit pictures keep their depth in the file; the 1-, 15- and 16-bit ones
  // are widened to 24 bits.
  int bits = 24;
  if (format_ == pf32bit || format_ == pfDevice) bits = 32;
  else if (format_ == pf8bit) bits = 8;
  if (bits == 24 && image.format() != QImage::Format_BGR888 && !image.isNull())
    image = image.convertToFormat(QImage::Format_BGR888);
  const int width = image.width();
  const int height = image.height();
  // File rows are padded to 4 bytes: 3 pixels of 24 bits are 9 bytes, stored as 12.
  const uint32_t stride = uint32_t(((width * bits + 31) / 32) * 4);
  const uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  // The pixels follow a 14-byte file header, a 40-byte picture header and, at 8 bits, 256 palette
  // entries of 4 bytes, which puts them at 1078 instead of 54.
  const uint32_t offset = 14 + 40 + paletteBytes;
  const uint32_t imageBytes = stride * uint32_t(height);

  std::string out;
  out.reserve(offset + imageBytes);
  out += "BM";
  PutLE32(out, offset + imageBytes);
  PutLE16(out, 0);
  PutLE16(out, 0);
  PutLE32(out, offset);
  PutLE32(out, 40);
  PutLE32(out, uint32_t(width));
  PutLE32(out, uint32_t(height));  // positive: rows stored bottom line first
  PutLE16(out, 1);
  PutLE16(out, uint16_t(bits));
  PutLE32(out, 0);  // uncompressed
  PutLE32(out, imageBytes);
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE32(out, 0);
  if (bits == 8) {
    const QList<QRgb> table = image.colorTable();
    // Writes 256 entries whatever the length of the table, because the offset in the header
    // already counts on them; missing ones continue the grey ramp.
    for (int i = 0; i < 256; ++i) {
      const QRgb c = i < table.size() ? table[i] : qRgb(i, i, i);
      out.push_back(char(qBlue(c)));
      out.push_back(char(qGreen(c)));
      out.push_back(char(qRed(c)));
      out.push_back(0);
    }
  }
  const size_t rowBytes = size_t(width) * size_t(bits / 8);
  // Starts with the lowest line, to match the positive height in the header. The bytes go out as
  // they lie in memory.
  for (int r = 0; r < height; ++r) {
    const auto* row = reinterpret_cast<const char*>(image.constScanLine(height - 1 - r));
    out.append(row, rowBytes);
    out.append(stride - rowBytes, '\0');
  }

  // The program's atomic writer: its file on the way has a short name of its
  // own, so a target of the longest name a folder holds can be replaced too.
  if (!platform::WriteFileAtomic(fileName, out.data(), out.size()))
    throw Exception("Cannot create file \"" + fileName + "\"");
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  QImage image(ToQString(fileName));
  // Thrown before anything is assigned, so a failed load leaves the present picture as it was.
  if (image.isNull()) throw Exception("Bitmap image is not valid");
  // Qt loads a 24-bit bitmap file as a 32-bit picture, so the depth of the result does not tell
  // what the file held. Bytes 28 and 29 of the header do, which is why 30 bytes are read; other
  // kinds of file keep Qt's depth.
  int fileBits = image.depth();
  QFile file(ToQString(fileName));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(30);
    if (head.size() == 30 && head.startsWith("BM"))
      fileBits = uint8_t(head[28]) | (uint8_t(head[29]) << 8);
  }
  if (fileBits == 24) image = image.convertToFormat(QImage::Format_BGR888);
  AssignImage(image);
}

TCanvas::TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}

// A device canvas opens its painter at once and holds it until it is destroyed. The device has to
// live at least as long, and Qt allows no second painter on it meanwhile.
TCanvas::TCanvas(QPaintDevice* device) : device_(device) {
  if (device_) devicePainter_ = std::make_unique<QPainter>(device_);
}

TCanvas::~TCanvas() = default;

int TCanvas::Width() const {
  if (bitmap_) return bitmap_->Width();
  return device_ ? device_->width() : 0;
}

int TCanvas::Height() const {
  if (bitmap_) return bitmap_->Height();
  return device_ ? device_->height() : 0;
}

bool TCanvas::Drawable() const {
  if (bitmap_) return !bitmap_->Empty();
  return devicePainter_ && devicePainter_->isActive();
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

// The canvas handler runs first, then the handler of the bitmap, so drawing through a canvas also
// tells whoever watches the picture.
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
  if (bitmap_) bitmap_->Changed();
}

// On a device this hands out the lasting painter, on a bitmap a new one that must be closed with
// EndPainter before pixels are written directly again. Palette pictures give null, so callers have
// to test the result.
QPainter* TCanvas::BeginPainter() {
  if (devicePainter_) return devicePainter_.get();
  if (!bitmap_ || bitmap_->Empty()) return nullptr;
  const QImage::Format format = bitmap_->Image().format();
  if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) return nullptr;
  imagePainter_ = std::make_unique<QPainter>(&bitmap_->WritableImage());
  return imagePainter_.get();
}

// Closes just the temporary painter of a bitmap; the painter of a device stays open.
void TCanvas::EndPainter() { imagePainter_.reset(); }

// Sets one pixel, ignoring points outside the picture. The colour must already have been through
// ColorToRGB, and the caller takes care of Changing and Changed. On a device the pixel is simply
// painted and the mode is not used.
void TCanvas::Plot(int x, int y, uint32_t rgb, TPenMode mode) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  if (devicePainter_) {
    devicePainter_->fillRect(x, y, 1, 1, ToQColor(TColor(rgb)));
    return;
  }
  QImage& image = bitmap_->WritableImage();
  switch (image.format()) {
    case QImage::Format_RGB32: {
      auto* p = reinterpret_cast<uint32_t*>(image.scanLine(y)) + x;
      // The stored pixel has red and blue the other way round from rgb, so it is reordered before
      // the two are combined.
      const uint32_t dest = ((*p >> 16) & 0xFF) | (*p & 0xFF00) | ((*p & 0xFF) << 16);
      const uint32_t c = ApplyMode(dest, rgb, mode);
      *p = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      return;
    }
    case QImage::Format_BGR888: {
      uint8_t* p = image.scanLine(y) + 3 * x;
      const uint32_t dest = p[2] | (p[1] << 8) | (p[0] << 16);
      const uint32_t c = ApplyMode(dest, rgb, mode);
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      return;
    }
    case QImage::Format_Indexed8:
    case QImage::Format_Mono: return;  // palette pictures are not drawn on
    // The 15- and 16-bit formats go through QColor, which rounds the result to the few bits each
    // channel has there.
    default: {
      const QColor old = image.pixelColor(x, y);
      const uint32_t c = ApplyMode(uint32_t(FromQColor(old)), rgb, mode);
      image.setPixelColor(x, y, ToQColor(TColor(c)));
    }
  }
}

void TCanvas::Span(int x0, int x1, int y, uint32_t rgb, TPenMode mode) {
  if (y < 0 || y >= Height()) return;
  // The span runs from x0 up to but not including x1. In a picture 100 wide, -5 to 200 is cut to 0
  // to 100 and colours pixels 0 to 99.
  x0 = std::max(x0, 0);
  x1 = std::min(x1, Width());
  if (x0 >= x1) return;
  if (devicePainter_) {
    devicePainter_->fillRect(x0, y, x1 - x0, 1, ToQColor(TColor(rgb)));
    return;
  }
  // The row is taken once: a pixel at a time through Plot would check the
  // picture's sharing for every pixel.
  QImage& image = bitmap_->WritableImage();
  switch (image.format()) {
    case QImage::Format_RGB32: {
      auto* p = reinterpret_cast<uint32_t*>(image.scanLine(y));
      if (mode == pmCopy) {
        std::fill(p + x0, p + x1, ToRGB32(rgb));
      } else {
        // Modes other than plain copy depend on what is already there, so each pixel is read,
        // combined and written back.
        for (int x = x0; x < x1; ++x) p[x] = ToRGB32(ApplyMode(FromRGB32(p[x]), rgb, mode));
      }
      return;
    }
    case QImage::Format_BGR888: {
      uint8_t* row = image.scanLine(y);
      if (mode == pmCopy) {
        FillBGR888(row + 3 * x0, x1 - x0, rgb);
      } else {
        for (uint8_t *p = row + 3 * x0, *end = row + 3 * x1; p < end; p += 3) {
          const uint32_t c = ApplyMode(p[2] | (p[1] << 8) | (p[0] << 16), rgb, mode);
          p[0] = uint8_t(c >> 16);
          p[1] = uint8_t(c >> 8);
          p[2] = uint8_t(c);
        }
      }
      return;
    }
    default: break;
  }
  // Reached for the 15- and 16-bit formats; palette pictures get here as well, but Plot leaves
  // them unchanged.
  for (int x = x0; x < x1; ++x) Plot(x, y, rgb, mode);
}

// The pixels are those of the classic all-octant Bresenham walk from
// (x0, y0) up to but not including (x1, y1): step k moves one pixel along
// the major axis, and the minor axis has then moved
// floor((2 k minor + major) / (2 major)) pixels. Only the steps that land in
// the picture are walked, so a far end point (a chart value scaled to the
// edge of the integer range) costs no more than a short line; the dash
// pattern still starts at the line's own first pixel.
void TCanvas::ThinLine(int x0, int y0, int x1, int y1) {
  const uint32_t rgb = uint32_t(ColorToRGB(pen_.Color()));
  const uint32_t gap = uint32_t(ColorToRGB(brush_.Color()));
  // The gaps of a dashed line are painted in the brush colour only under a solid brush; otherwise
  // the background shows through.
  const bool fillGaps = brush_.Style() == bsSolid;
  const std::vector<int>& pattern = DashPattern(pen_.Style());

  // Widened first, because the distance between two ints can be nearly twice the largest int.
  const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  // The end point is not drawn, so a line that ends where it starts has no pixels.
  if (major == 0) return;
  const int64_t majorFrom = xMajor ? x0 : y0, minorFrom = xMajor ? y0 : x0;
  const int majorStep = (xMajor ? x0 < x1 : y0 < y1) ? 1 : -1;
  const int minorStep = (xMajor ? y0 < y1 : x0 < x1) ? 1 : -1;
  const int64_t majorSize = xMajor ? Width() : Height(), minorSize = xMajor ? Height() : Width();

  // Steps whose major coordinate lies in the picture.
  int64_t first = 0, last = major - 1;
  // Solves for the steps that keep the major coordinate inside. A line from x = -50 to 200 in a
  // picture 100 wide has steps 0 to 249, of which 50 to 149 remain.
  if (majorStep > 0) {
    first = std::max(first, -majorFrom);
    last = std::min(last, majorSize - 1 - majorFrom);
  } else {
    first = std::max(first, majorFrom - (majorSize - 1));
    last = std::min(last, majorFrom);
  }
  // Minor offsets that lie in the picture, then the steps that reach them;
  // the products need more than 64 bits at the ends of the integer range.
  int64_t offsetLow = minorStep > 0 ? -minorFrom : minorFrom - (minorSize - 1);
  const int64_t offsetHigh = minorStep > 0 ? minorSize - 1 - minorFrom : minorFrom;
  offsetLow = std::max<int64_t>(offsetLow, 0);
  // The line starts beyond the edge it is moving away from, so no step can bring it into the
  // picture.
  if (offsetHigh < offsetLow) return;
  using Wide = __int128;
  // Rounds up for either sign: C++ division cuts towards zero, which already is upwards for a
  // negative quotient, as -7 / 2 gives -3.
  const auto ceilDiv = [](Wide n, Wide d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); };
  if (minor == 0) {
    if (offsetLow > 0) return;
  } else {
    if (offsetLow > 0)
      first = std::max<int64_t>(first, int64_t(ceilDiv(Wide(2) * major * offsetLow - major, Wide(2) * minor)));
    // The last step before the minor offset passes offsetHigh. With major 10, minor 4 and
    // offsetHigh 1 this is ceil(30 / 8) - 1 = 3: step 3 has offset 34 / 20 = 1, step 4 has 42 / 20
    // = 2. The value is narrowed only once it is known to be below last.
    const Wide beyond = ceilDiv(Wide(2) * major * (Wide(offsetHigh) + 1) - major, Wide(2) * minor) - 1;
    if (beyond < last) last = int64_t(beyond);
  }
  if (first > last) return;

  // The minor offset as quotient and remainder of (2 k minor + major) / (2 major).
  const int64_t twoMajor = 2 * major, twoMinor = 2 * minor;
  const Wide start = Wide(twoMinor) * first + major;
  // Sets the walk up as if it had come all the way from step 0, so a clipped line hits the same
  // pixels as an unclipped one.
  int64_t offset = int64_t(start / twoMajor), remainder = int64_t(start % twoMajor);

  int patternIndex = 0, patternLeft = 0;
  if (!pattern.empty()) {
    int64_t period = 0;
    for (int length : pattern) period += length;
    // Finds where in the pattern the first visible step falls. For 18 on and 6 off, step 20 is 2
    // pixels into the gap, so the index is 1 and 4 pixels of gap are left.
    int64_t phase = first % period;
    while (phase >= pattern[size_t(patternIndex)]) phase -= pattern[size_t(patternIndex++)];
    patternLeft = int(pattern[size_t(patternIndex)] - phase);
  }

  for (int64_t k = first; k <= last; ++k) {
    const int64_t along = majorFrom + majorStep * k, across = minorFrom + minorStep * offset;
    const int x = int(xMajor ? along : across), y = int(xMajor ? across : along);
    if (pattern.empty() || patternIndex % 2 == 0) Plot(x, y, rgb, pen_.Mode());
    else if (fillGaps) Plot(x, y, gap, pmCopy);
    if (!pattern.empty() && --patternLeft == 0) {
      patternIndex = (patternIndex + 1) % int(pattern.size());
      patternLeft = pattern[size_t(patternIndex)];
    }
    // Minor is at most major, so one step carries over at most once. With major 10 and minor 4 the
    // remainder runs 10, 18, then 26, which becomes 6 with the offset raised to 1.
    remainder += twoMinor;
    if (remainder >= twoMajor) {
      remainder -= twoMajor;
      ++offset;
    }
  }
}

void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  // The pen position moves even if nothing can be drawn, so a chain of calls continues from the
  // right place.
  penPos_ = TPoint(x, y);
  if (!Drawable() || pen_.Style() == psClear) return;
  Changing();
  // Dash patterns and pen modes belong to ThinLine; wider lines are drawn solid, with round ends,
  // by the painter.
  if (pen_.Width() <= 1) {
    ThinLine(from.x, from.y, x, y);
  } else if (QPainter* p = BeginPainter()) {
    QPen pen(ToQColor(pen_.Color()), pen_.Width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->drawLine(from.x, from.y, x, y);
    EndPainter();
  }
  Changed();
}

// Each segment leaves out its end point and the next one starts there, so just the very last point
// stays undrawn. LineTo raises the change events for each segment, and the pen position is put
// back afterwards.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  const TPoint saved = penPos_;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
  penPos_ = saved;
}

void TCanvas::FillArea(int l, int t, int r, int b) {
  if (l >= r || t >= b || brush_.Style() == bsClear) return;
  if (brush_.Style() == bsSolid) {
    const uint32_t rgb = uint32_t(ColorToRGB(brush_.Color()));
    // Limiting the rows to the picture keeps a huge rectangle as cheap as the part of it that is
    // visible.
    for (int y = std::max(t, 0); y < std::min(b, Height()); ++y) Span(l, r, y, rgb, pmCopy);
    return;
  }
  if (QPainter* p = BeginPainter()) {
    p->fillRect(QRect(l, t, r - l, b - t), QBrush(ToQColor(brush_.Color()), QtHatch(brush_.Style())));
    EndPainter();
  }
}

// Visits each pixel of the frame once: the sides leave out the corners, and a frame one pixel high
// or wide is not drawn twice. In an xor mode a second visit would erase the first.
void TCanvas::ThinFrame(int l, int t, int r, int b, uint32_t rgb, TPenMode mode) {
  if (l >= r || t >= b) return;
  Span(l, r, t, rgb, mode);
  if (b - 1 > t) Span(l, r, b - 1, rgb, mode);
  for (int y = t + 1; y < b - 1; ++y) {
    Plot(l, y, rgb, mode);
    if (r - 1 > l) Plot(r - 1, y, rgb, mode);
  }
}

void TCanvas::Rectangle(int l, int t, int r, int b) {
  if (!Drawable()) return;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  Changing();
  if (pen_.Style() == psClear) {
    // Without an outline the right and bottom edges are left out as well: Rectangle(0, 0, 10, 10)
    // fills pixels 0 to 8.
    FillArea(l, t, r - 1, b - 1);
  } else {
    const int w = pen_.Width();
    // The outline is built of one-pixel rings around the edge. Width 3 gives offsets -1, 0 and 1;
    // psInsideFrame gives 0, 1 and 2, so nothing sticks out. The fill starts just inside the
    // innermost ring.
    const int first = pen_.Style() == psInsideFrame ? 0 : -((w - 1) / 2);
    const int last = first + w - 1;
    FillArea(l + last + 1, t + last + 1, r - last - 1, b - last - 1);
    const uint32_t rgb = uint32_t(ColorToRGB(pen_.Color()));
    for (int d = first; d <= last; ++d) ThinFrame(l + d, t + d, r - d, b - d, rgb, pen_.Mode());
  }
  Changed();
}

void TCanvas::FillRect(const TRect& r) {
  if (!Drawable()) return;
  Changing();
  FillArea(r.Left, r.Top, r.Right, r.Bottom);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  if (!Drawable() || IsRectEmpty(r)) return;
  Changing();
  // The frame takes the colour of the brush, not of the pen, and is one pixel thick.
  ThinFrame(r.Left, r.Top, r.Right, r.Bottom, uint32_t(ColorToRGB(brush_.Color())), pmCopy);
  Changed();
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  if (!Drawable()) return;
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  // A pen width of 0 is Qt's cosmetic pen, which stays one pixel wide under any transform.
  if (pen_.Style() == psClear) p->setPen(Qt::NoPen);
  else p->setPen(QPen(ToQColor(pen_.Color()), pen_.Width() > 1 ? pen_.Width() : 0));
  if (brush_.Style() == bsClear) p->setBrush(Qt::NoBrush);
  else p->setBrush(QBrush(ToQColor(brush_.Color()), QtHatch(brush_.Style())));
  // Qt's outline reaches one pixel beyond the size it is given, so both sides are shortened by one
  // to keep the right and bottom edges out.
  p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
  EndPainter();
  Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (!Drawable() || points.empty()) return;
  Changing();
  if (brush_.Style() != bsClear) {
    // The inside goes first so that the outline lies on top. Qt fills by the odd-even rule, so
    // parts covered twice by a self-crossing polygon stay empty.
    if (QPainter* p = BeginPainter()) {
      QPolygon polygon;
      for (const TPoint& pt : points) polygon << QPoint(pt.x, pt.y);
      p->setPen(Qt::NoPen);
      p->setBrush(QBrush(ToQColor(brush_.Color()), QtHatch(brush_.Style())));
      p->drawPolygon(polygon);
      EndPainter();
    }
  }
  if (pen_.Style() != psClear) {
    std::vector<TPoint> closed = points;
    closed.push_back(points.front());
    const TPoint saved = penPos_;
    MoveTo(closed[0].x, closed[0].y);
    // Repeats the drawing of LineTo without its events, so the whole polygon raises Changing and
    // Changed once. The closing segment covers the end point that the segment before it leaves
    // out.
    for (size_t i = 1; i < closed.size(); ++i) {
      const TPoint from = penPos_;
      penPos_ = closed[i];
      if (pen_.Width() <= 1) {
        ThinLine(from.x, from.y, closed[i].x, closed[i].y);
      } else if (QPainter* p = BeginPainter()) {
        p->setPen(QPen(ToQColor(pen_.Color()), pen_.Width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawLine(from.x, from.y, closed[i].x, closed[i].y);
        EndPainter();
      }
    }
    penPos_ = saved;
  }
  Changed();
}

// A measurer, when set, takes the place of Qt's metrics, and with it decides the sizes that
// callers lay text out by.
TSize TCanvas::TextExtent(const std::string& text) const {
  return measurer_ ? measurer_(font_, text) : MeasureTextWithQt(font_, text);
}

void TCanvas::TextCell(QPainter& p, int x, int y, const std::string& text) {
  const QFont font = font_.ToQFont();
  const QFontMetrics metrics(font);
  const QString q = ToQString(text);
  p.save();
  p.setFont(font);
  // Moving the origin before rotating makes the text turn about its top left corner. The
  // orientation is in tenths of a degree anticlockwise, while Qt turns clockwise, hence the minus
  // sign: 900 becomes -90.
  p.translate(x, y);
  if (font_.Orientation() != 0) p.rotate(-font_.Orientation() / 10.0);
  if (brush_.Style() != bsClear)
    p.fillRect(QRect(0, 0, metrics.horizontalAdvance(q), metrics.height()), ToQColor(brush_.Color()));
  p.setPen(ToQColor(font_.Color()));
  // Qt places text by its baseline, while y means the top of the cell, so the ascent is added.
  p.drawText(0, metrics.ascent(), q);
  p.restore();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  // Done before the check, so the position moves past the text even when nothing can be drawn.
  penPos_ = TPoint(x + TextWidth(text), y);
  if (!Drawable()) return;
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  TextCell(*p, x, y, text);
  EndPainter();
  Changed();
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  if (!Drawable()) return;
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  p->save();
  // The clip lies between save and restore, so it does not linger on a device painter. Unlike
  // TextOut, this leaves the pen position alone.
  p->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
  TextCell(*p, x, y, text);
  p->restore();
  EndPainter();
  Changed();
}

int TCanvas::DrawText(const std::string& text, TRect& r, unsigned format) {
  int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    // Vertical placement counts for single lines only; text of several lines starts at the top.
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
  const QFont font = font_.ToQFont();
  const QFontMetrics metrics(font);
  const QString q = ToQString(text);
  const QRect box(r.Left, r.Top, r.Width(), r.Height());
  // Measures without drawing: the top left of r stays and its right and bottom are moved to fit.
  // This works even on a canvas that cannot be drawn on.
  if (format & DT_CALCRECT) {
    // 1 << 20 stands for no limit: without word breaks the text may run as wide as it likes, with
    // them it wraps at the width of r.
    const int width = (format & DT_WORDBREAK) ? std::max(r.Width(), 1) : 1 << 20;
    const QRect bound = metrics.boundingRect(QRect(r.Left, r.Top, width, 1 << 20), flags & ~Qt::AlignHCenter & ~Qt::AlignRight, q);
    r.Right = r.Left + bound.width();
    r.Bottom = r.Top + bound.height();
    return bound.height();
  }
  if (!Drawable()) return 0;
  QPainter* p = BeginPainter();
  if (!p) return 0;
  Changing();
  p->save();
  p->setFont(font);
  // Needed for the background, which is painted behind the text only and not over the whole box.
  const QRect bound = p->boundingRect(box, flags, q);
  if (brush_.Style() != bsClear)
    p->fillRect((format & DT_NOCLIP) ? bound : bound.intersected(box), ToQColor(brush_.Color()));
  p->setPen(ToQColor(font_.Color()));
  p->drawText(box, flags, q);
  p->restore();
  EndPainter();
  Changed();
  return bound.height();
}

void TCanvas::Draw(int x, int y, TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty() || !Drawable()) return;
  Changing();
  const QImage& source = bitmap->Image();
  if (bitmap->Transparent) {
    TColor key = bitmap->TransparentColor;
    // With clDefault the colour of the bottom left pixel counts as the transparent one.
    if (key == clDefault) key = FromQColor(source.pixelColor(0, source.height() - 1));
    key = ColorToRGB(key);
    for (int sy = 0; sy < source.height(); ++sy)
      for (int sx = 0; sx < source.width(); ++sx) {
        const TColor c = FromQColor(source.pixelColor(sx, sy));
        if (c != key) Plot(x + sx, y + sy, uint32_t(c), pmCopy);
      }
  } else if (!devicePainter_ && source.format() == bitmap_->Image().format() && source.depth() >= 8) {
    QImage& target = bitmap_->WritableImage();
    const int bytes = source.depth() / 8;
    // Cuts the copy to the target. At x = -3 a source 10 wide covers target columns 0 to 6 and is
    // read from its column 3.
    const int x0 = std::max(0, x), x1 = std::min(target.width(), x + source.width());
    const int y0 = std::max(0, y), y1 = std::min(target.height(), y + source.height());
    for (int ty = y0; ty < y1 && x0 < x1; ++ty)
      std::memcpy(target.scanLine(ty) + x0 * bytes, source.constScanLine(ty - y) + (x0 - x) * bytes,
                  size_t((x1 - x0) * bytes));
  } else if (QPainter* p = BeginPainter()) {
    // Source mode replaces the pixels instead of blending them with what is there.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(x, y, source);
    EndPainter();
  }
  Changed();
}

void TCanvas::StretchDraw(const TRect& r, TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty() || !Drawable() || IsRectEmpty(r)) return;
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  // Without smoothing the scaling takes the nearest pixel, so no new mixed colours appear. The
  // Transparent setting plays no part here.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), bitmap->Image());
  EndPainter();
  Changed();
}

// Unscaled copies between the formats the components draw in go row by row;
// the rest goes through the painter.
namespace {

// CopyRows does no clipping, so both the source part and its place in the target must lie wholly
// inside their pictures. Beyond equal 24- or 32-bit formats, only 24 to 32 bits is handled.
bool RowCopyable(const QImage& target, int x, int y, const QImage& source, const QRect& part) {
  if (!QRect(0, 0, source.width(), source.height()).contains(part) ||
      !QRect(0, 0, target.width(), target.height()).contains(QRect(x, y, part.width(), part.height())))
    return false;
  const QImage::Format from = source.format(), to = target.format();
  return (from == to && (to == QImage::Format_RGB32 || to == QImage::Format_BGR888)) ||
         (from == QImage::Format_BGR888 && to == QImage::Format_RGB32);
}

void CopyRows(QImage& target, int x, int y, const QImage& source, const QRect& part) {
  if (source.format() == target.format()) {
    const int bytes = source.depth() / 8;
    for (int row = 0; row < part.height(); ++row)
      std::memcpy(target.scanLine(y + row) + x * bytes, source.constScanLine(part.top() + row) + part.left() * bytes,
                  size_t(part.width()) * bytes);
    return;
  }
  for (int row = 0; row < part.height(); ++row) {
    const uint8_t* in = source.constScanLine(part.top() + row) + 3 * part.left();
    auto* out = reinterpret_cast<uint32_t*>(target.scanLine(y + row)) + x;
    // The bytes 0x30, 0x20, 0x10 (blue, green, red) become the opaque pixel 0xFF102030.
    for (int i = 0; i < part.width(); ++i, in += 3) out[i] = 0xFF000000u | (in[2] << 16) | (in[1] << 8) | in[0];
  }
}

}  // namespace

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& src) {
  if (!source || !source->bitmap_ || source->bitmap_->Empty() || !Drawable() || IsRectEmpty(dest) ||
      IsRectEmpty(src))
    return;
  const QRect part(src.Left, src.Top, src.Width(), src.Height());
  // Copies within one bitmap are kept out of this path because the two areas may overlap, which
  // memcpy does not allow.
  if (!devicePainter_ && source->bitmap_ != bitmap_ && dest.Width() == src.Width() && dest.Height() == src.Height() &&
      RowCopyable(bitmap_->Image(), dest.Left, dest.Top, source->bitmap_->Image(), part)) {
    Changing();
    CopyRows(bitmap_->WritableImage(), dest.Left, dest.Top, source->bitmap_->Image(), part);
    Changed();
    return;
  }
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), source->bitmap_->Image(),
               QRect(src.Left, src.Top, src.Width(), src.Height()));
  EndPainter();
  Changed();
}

void TCanvas::BrushCopy(const TRect& dest, TBitmap* source, const TRect& src, TColor transparent) {
  if (!source || source->Empty() || !Drawable() || IsRectEmpty(dest) || IsRectEmpty(src)) return;
  // Works on a copy, so the source keeps its colours. QImage fills whatever part of the rectangle
  // lies outside the source with zero pixels.
  QImage part = source->Image().copy(QRect(src.Left, src.Top, src.Width(), src.Height()));
  part = part.convertToFormat(QImage::Format_RGB32);
  const TColor key = ColorToRGB(transparent);
  const QRgb fill = ToQColor(brush_.Color()).rgb();
  // Pixels of the key colour take the brush colour rather than being skipped, so the whole target
  // rectangle is overwritten.
  for (int y = 0; y < part.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x)
      if (RGBColor(uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])), uint8_t(qBlue(row[x]))) == key) row[x] = fill;
  }
  QPainter* p = BeginPainter();
  if (!p) return;
  Changing();
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), part);
  EndPainter();
  Changed();
}

// Returns clNone for a point outside the picture, and for a device canvas, which has no pixels to
// read.
TColor TCanvas::Pixel(int x, int y) const {
  if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height()) return clNone;
  return FromQColor(bitmap_->Image().pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (!Drawable()) return;
  Changing();
  // Writes in plain copy mode whatever the pen is set to. The events around it are raised even if
  // the point lies outside.
  Plot(x, y, uint32_t(ColorToRGB(color)), pmCopy);
  Changed();
}

void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width) {
  canvas->Pen()->SetWidth(1);
  // Turns the right and bottom edges into the last pixel column and row for the loop; they are
  // moved back at the end. The caller gets the inner area in r: 0, 0, 10, 10 with width 2 returns
  // as 2, 2, 8, 8.
  r.Bottom -= 1;
  r.Right -= 1;
  while (width > 0) {
    --width;
    const TPoint topLeft(r.Left, r.Top), topRight(r.Right, r.Top), bottomRight(r.Right, r.Bottom);
    canvas->Pen()->SetColor(topColor);
    canvas->Polyline({TPoint(r.Left, r.Bottom), topLeft, topRight});
    canvas->Pen()->SetColor(bottomColor);
    // Polyline leaves out its last point, so the line aims one pixel further left. That way the
    // bottom left corner gets the bottom colour, over the top colour drawn just before.
    canvas->Polyline({topRight, bottomRight, TPoint(r.Left - 1, r.Bottom)});
    InflateRect(r, -1, -1);
  }
  r.Bottom += 1;
  r.Right += 1;
}

}  // namespace KvC
