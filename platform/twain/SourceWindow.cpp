#include "platform/twain/SourceWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace twain {
namespace {

class SourceDialog : public QDialog {
 public:
  std::function<void()> onClose;

 protected:
  // The window stays until the application disables the source, as the
  // protocol has it: closing it is only a request.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (onClose) onClose();
  }
  void reject() override {
    if (onClose) onClose();
  }
};

}  // namespace

SourceWindow::SourceWindow(const std::string& title, std::function<void()> onCapture,
                           std::function<void()> onClose) {
  auto* dialog = new SourceDialog;
  // Above the program's windows, as its tool windows are: behind the main
  // window, the operator could not find it, and the camera action would
  // seem to do nothing while the source is still enabled.
  dialog->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  dialog->onClose = onClose;
  dialog->setObjectName("SourceWindow");
  dialog->setWindowTitle(QString::fromStdString(title));
  // Wide enough for a device name in the caption.
  dialog->setMinimumWidth(280);
  auto* layout = new QVBoxLayout(dialog);
  auto* name = new QLabel(QString::fromStdString(title), dialog);
  name->setObjectName("LSourceName");
  layout->addWidget(name);
  auto* buttons = new QHBoxLayout;
  auto* capture = new QPushButton("Capture", dialog);
  capture->setObjectName("BCapture");
  capture->setDefault(true);
  auto* close = new QPushButton("Close", dialog);
  close->setObjectName("BClose");
  buttons->addWidget(capture);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  QObject::connect(capture, &QPushButton::clicked, dialog, [onCapture] { onCapture(); });
  QObject::connect(close, &QPushButton::clicked, dialog, [onClose] { onClose(); });
  window_ = dialog;
}

SourceWindow::~SourceWindow() { delete window_; }

void SourceWindow::Show() {
  window_->show();
  window_->raise();
}

void SourceWindow::SetCaptureEnabled(bool enabled) {
  if (auto* capture = window_->findChild<QPushButton*>("BCapture")) capture->setEnabled(enabled);
}

int SelectSource(const std::vector<std::string>& names, int current) {
  QStringList items;
  for (const auto& name : names) items << QString::fromStdString(name);
  bool chosen = false;
  const QString item = QInputDialog::getItem(nullptr, "Select Source", "Sources:", items,
                                             current >= 0 ? current : 0, false, &chosen);
  return chosen ? int(items.indexOf(item)) : -1;
}

}  // namespace twain
