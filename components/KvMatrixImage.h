#pragma once
// A matrix of integer samples shown as a colour picture in the work area of
// a plot frame: one pixel per sample, coloured by a handler (normally a
// palette lookup) or as a grey ramp, then scaled to the work area.
#include <functional>

#include "components/KvAxisImage.h"

namespace KvC {

using TKvGetValueColorEvent =
    std::function<void(TObject* Sender, int x, int y, int Value, uint8_t& ARed, uint8_t& AGreen, uint8_t& ABlue)>;

class TKvMatrixImage : public TKvAxisImage {
  Q_OBJECT

 public:
  explicit TKvMatrixImage(QWidget* parent = nullptr);
  ~TKvMatrixImage() override;

  // Width x Height samples stored row by row: sample (x, y) at y * Width + x.
  void SetNewData(const int* Data, int Width, int Height);
  void SetNewData(const short* Data, int Width, int Height);
  void SetNewData(const unsigned short* Data, int Width, int Height);
  // As SetNewData, but only the samples inside Part (data coordinates, row 0
  // first) are read; every other pixel takes the colour Outside. For a matrix
  // that another thread is still filling outside Part. Without a colour
  // handler the grey ramp spans the samples inside Part.
  void SetNewDataPart(const int* Data, int Width, int Height, const TRect& Part, TColor Outside);
  // Maps only data row Row (or column Column) of the same matrix again and
  // carries it into the scaled picture, at the cost of that line. Without a
  // colour handler the grey ramp spans the whole matrix, so the whole matrix
  // is mapped again.
  void UpdateDataRow(const int* Data, int Width, int Height, int Row);
  void UpdateDataColumn(const int* Data, int Width, int Height, int Column);

  // One pixel per sample; the bitmap itself, not a copy.
  TBitmap* GetDataBitmap() { return &data_; }
  // For callers that drew on the data bitmap: scale it again at the next paint.
  void DataBitmapChanged() { scaleKey_ = TRect(); }

  // Sample coordinates to picture pixels and back. Before any data or with
  // an empty work area PointD2G leaves its outputs and PointG2D is false.
  void PointD2G(double X, double Y, int& GX, int& GY) const;
  bool PointG2D(int GX, int GY, double& X, double& Y) const;

  bool LeftTopZero() const { return leftTopZero_; }
  void SetLeftTopZero(bool Value) { leftTopZero_ = Value; }
  bool UseBilinearInterpolation() const { return bilinear_; }
  void SetUseBilinearInterpolation(bool Value);
  // How many times the data picture has been scaled to the work area.
  int ScalingCount() const { return scalingCount_; }

  TKvGetValueColorEvent OnGetValueColor;

 protected:
  void DrawGraphic(TBitmap* Bitmap) override;
  TRect GraphicCover(const TRect& Work) const override;

 private:
  template <typename T>
  void Build(const T* data, int width, int height, const TRect& part);
  template <typename T>
  void MapPart(const T* data, int width, int height, const TRect& part, T min, T max);
  void ScaleAll();
  // Carries the data pixels inside part (data coordinates) into the scaled
  // picture when it is current.
  void RescalePart(const TRect& part);
  bool UpdateLine(const int* Data, int Width, int Height, const TRect& part);

  TBitmap data_;
  TBitmap scaled_;
  TRect scaleKey_;
  bool leftTopZero_ = true;
  bool bilinear_ = false;
  int scalingCount_ = 0;
};

}  // namespace KvC
