#pragma once
// Free drawing and conversion functions of the components: bilinear scaling,
// colour arithmetic, recolouring, unit prefixes, tree paths, B-splines,
// striped lines and rotated text. Pixel functions work on the bitmap's
// memory rows, bottom line first, as the pictures were designed.
#include <string>
#include <vector>

#include "components/KvCanvas.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace KvC {

struct TDPoint {
  double x = 0;
  double y = 0;
  TDPoint() = default;
  TDPoint(double ax, double ay) : x(ax), y(ay) {}
  bool operator==(const TDPoint&) const = default;
};

// Where values are drawn in a work area whose pixels run from Left to
// Right - 1 and from Top to Bottom - 1: a range's minimum on the first
// column and the last row, its maximum on the last column and the first
// row, so that a value at either end is drawn inside. A range without
// extent has the scale 1.
struct TKvWorkMapping {
  TKvWorkMapping(const TRect& area, double xMin, double xMax, double yMin, double yMax);
  TPoint ToPixel(const TDPoint& value) const;
  TDPoint ToValue(const TPoint& pixel) const;
  TRect Area;
  double XMin, YMin;
  double XScale, YScale;  // pixels per unit
};

// Fills the whole target (its size stays) with the source scaled by KX and
// KY about (OffsetX, OffsetY); the target takes the source's pixel format.
// False, target untouched, for a zero or non-finite factor (a one-pixel
// source in the callers' form of the factors), an empty bitmap, or a pixel
// size that is not whole bytes.
bool DoBilinearInterpolation(TBitmap* Source, TBitmap* Target, double KX, double KY, int OffsetX, int OffsetY);
// The same for the part of the target inside Part (columns, and memory rows
// counted from the bottom), so that a changed source line is carried into the
// target at the cost of that line. Every pixel it writes is the one that the
// whole scaling writes there.
bool DoBilinearInterpolationPart(TBitmap* Source, TBitmap* Target, double KX, double KY, int OffsetX, int OffsetY,
                                 const TRect& Part);

// Each byte becomes trunc(Factor * byte), keeping its lowest 8 bits.
void ScaleEachByte(unsigned char* Buffer, int Count, double Factor);
// Byte by byte trunc(c1 + (c2 - c1) * T), lowest byte first.
uint32_t InterpolationColorBytes(uint32_t C1, uint32_t C2, double T);
// Replaces pixels of colour From by To inside Rect (null: everywhere).
// Rect counts memory rows, bottom line first; pixels of 24 bits or more.
bool ChangeBitmapPixelColor(TBitmap* Bitmap, TColor From, TColor To, const TRect* Rect);

// Gives Unit the prefix letter Prefix (n u m K M G, 0 for none) and returns
// the factor from the old unit to the new one; Power is the unit's
// dimension (2 for an area).
double ConvertPhisicalValue(std::string& Unit, char Prefix, unsigned char Power);
// Chooses the prefix that brings Value into 1 .. 1000^Power and returns new
// Value / old Value. A zero or non-finite Value changes nothing and gives 1.
double ConvertPhisicalValue(double& Value, std::string& Unit, unsigned char Power);
double SelectRange(double& Min, double& Max, std::string& Unit);
double CorrectAxisData(double& Min, double& Max, std::string Unit, std::string& NewUnit);

// Finds, creating where missing, the nodes named by the parts of Path and
// returns the last one.
QTreeWidgetItem* ParseTreePath(QTreeWidget* Tree, const char* Path, const char* Separator);

// The B-spline basis of order k (degree k - 1); 0 for an order below 1 or
// indices outside the knots.
double bSpline(int i, int k, double t, const std::vector<float>& Knots);
// The n + k + 1 clamped uniform knots for n + 1 control points; empty when
// n < k - 1 or k < 1.
std::vector<float> buildKnots(int k, int n);
// Exactly the number of points BuildBSplineCurve2d writes.
int GetCountBSplinePoints(int N, int K, double Step);
// Samples the curve of order K through N control points at 0, Step,
// 2 Step ... up to the last knot (the last sample is taken at the last knot);
// outputs are resized to the returned count. A null pair is skipped. The
// parameter is cut to thousandths, and a smaller Step is taken as one
// thousandth, here and in the surface below.
int BuildBSplineCurve2d(int N, int K, float Step, const float* X, const float* Y, std::vector<float>* OutX,
                        std::vector<float>* OutY);
// Samples the surface over NU x NV control points (a, b) at index a + NU * b
// along the line of constant parameter V (kept within the knots).
int BuildBSplineCurve3d(int NU, int NV, int K, float Step, float V, const float* X, const float* Y, const float* Z,
                        std::vector<float>* OutX, std::vector<float>* OutY, std::vector<float>* OutZ);

void DrawStripyLine(TCanvas* Canvas, float X1, float Y1, float X2, float Y2, int Width, int Stripe, TColor Color1,
                    TColor Color2);
void DrawStripyCurve(TCanvas* Canvas, int Count, const TDPoint* Points, int Width, int Stripe, TColor Color1,
                     TColor Color2);

void CalcTextSize(TCanvas* Canvas, SIZE& Size, int Angle, const std::string& Text);
void CalcTextPos(TCanvas* Canvas, TRect Rect, TPoint& Point, int Angle, const std::string& Text,
                 TAlignment Alignment, TTextLayout Layout);
void DrawAngleText(TCanvas* Canvas, TPoint Point, int Angle, const std::string& Text);
void DrawTitleText(TCanvas* Canvas, TRect Rect, TPoint Point, int Angle, const std::string& Text,
                   TAlignment Alignment, TTextLayout Layout);

}  // namespace KvC
