#pragma once
// The service program's older builds of the display components: its numeric
// edit with the simpler key rules, the window capture component that only
// this build has, and the list the design-time package registers.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "components/KvEdit.h"

class QEvent;
class QWidget;

namespace pindrel {

// The older key filter: a key outside the kind's set is dropped, nothing is
// mapped, and a sign or separator is taken wherever and however often it is
// typed. A tvFloat edit takes the decimal separator but no exponent.
char FilterOldEditKey(KvC::TTypeValue kind, bool isSigned, char separator, char key);

// The older numeric edit: its own key rules, and OnEnterValue on every Enter
// and every leaving of the edit, changed or not.
class TKvEdit : public KvC::TKvEdit {
  Q_OBJECT

 public:
  explicit TKvEdit(QWidget* parent = nullptr);

 protected:
  void DoEnterValue() override;
  void KeyPress(char& key) override;

 private:
  char separator_;
};

// One message reaching the captured control.
struct TMessage {
  QEvent* Event = nullptr;
  int Msg = 0;  // the event's type
};

using TCaptureEvent = std::function<void(QObject* Sender, TMessage& Message, bool& Handled)>;

// Sees every message of one control before and after the control handles
// it, and may keep the control from seeing it.
class TKvWinControlCapture : public QObject {
  Q_OBJECT

 public:
  // The owner becomes WinControl when it is a widget, but is not hooked.
  explicit TKvWinControlCapture(QObject* owner);
  ~TKvWinControlCapture() override;

  TCaptureEvent OnBeforeMessage;
  TCaptureEvent OnAfterMessage;
  QWidget* WinControl() const { return control_; }
  // Unhooks the current control and hooks the new one; nothing when unchanged.
  void SetWinControl(QWidget* control);
  bool Active = false;
  bool Hooked() const { return hooked_; }

  virtual void WndProc(TMessage& Message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Unhook();
  // The captured control is going away.
  void Notification();

  QWidget* control_ = nullptr;
  bool hooked_ = false;
  QMetaObject::Connection destroyed_;
};

// The design-time package: the palette page and its ten classes in order.
struct TComponentRegistration {
  std::string Page;
  std::vector<std::string> Classes;
};
const TComponentRegistration& PackageComponents();
// Hands the list to a designer; the program itself never calls it.
void Register(const std::function<void(const std::string& page, const std::vector<std::string>& classes)>&
                  registerComponents);

}  // namespace pindrel
