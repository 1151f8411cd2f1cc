#pragma once
// The parameters of a multilayer scan: the Rsp of the first and of the last
// layer and the number of layers.
#include <QDialog>

namespace KvC {
class TKvEdit;
}
class QPushButton;

class TFTomographyParam : public QDialog {
  Q_OBJECT

 public:
  explicit TFTomographyParam(QWidget* parent = nullptr);
  ~TFTomographyParam() override;

  // Read from the edits; throw platform::ConvertError on text that is no
  // number.
  float StartRsp() const;
  float EndRsp() const;
  int NumLayers() const;

  KvC::TKvEdit* EDStartRsp = nullptr;
  KvC::TKvEdit* EDEndRsp = nullptr;
  KvC::TKvEdit* EDNumLayers = nullptr;
  QPushButton* BBOk = nullptr;
  QPushButton* BBCancel = nullptr;

  // The number of layers the dialog proposes; kept for the program's run.
  static int RememberedLayers();
  // A count the run refused is not proposed again: this one is.
  static void RememberLayers(int layers);

 private:
  void FormCreate();
  void FormDestroy();
};

// The main window's question for a multilayer scan: false when cancelled;
// a number that does not convert throws platform::ConvertError.
struct TTomographyAnswer {
  double StartRsp = 0;
  double EndRsp = 0;
  int Layers = 0;
};
bool AskTomographyParameters(QWidget* parent, TTomographyAnswer& answer);
