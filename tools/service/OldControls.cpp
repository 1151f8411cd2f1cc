/*
 * Holds a numeric edit with its own key filter, an event hook around one widget, and a component
 * list for a designer. In the edit, KeyPress filters the key first and then lets Enter run
 * DoEnterValue. The hook starts with SetWinControl and lasts until the control is replaced or
 * destroyed, or the hook itself goes. While it is Active, eventFilter routes the control's events
 * through WndProc, which calls the two handlers around the control's own handling.
 */
#include "tools/service/OldControls.h"

#include <QEvent>
#include <QWidget>

#include "platform/Convert.h"

namespace pindrel {

char FilterOldEditKey(KvC::TTypeValue kind, bool isSigned, char separator, char key) {
  if (kind == KvC::tvString) return key;
  // Plain char may be signed, so the range test needs the unsigned value; a negative key would
  // pass it.
  const auto c = static_cast<unsigned char>(key);
  if (c >= 128) return 0;
  if ((key >= '0' && key <= '9') || key == 8 || key == 9 || key == 13 || key == 27 || (isSigned && key == '-'))
    return key;
  switch (kind) {
    case KvC::tvHexadecimal:
      return (key >= 'a' && key <= 'f') || (key >= 'A' && key <= 'F') ? key : 0;
    case KvC::tvFloat:
      return key == separator ? key : 0;
    default:
      return 0;
  }
}

TKvEdit::TKvEdit(QWidget* parent) : KvC::TKvEdit(parent), separator_(platform::DecimalSeparator()) {}

void TKvEdit::DoEnterValue() {
  // An emptied numeric edit gets its default back before the handler runs, so the handler does not
  // meet an empty number.
  if (text().isEmpty() && TypeValue() != KvC::tvString) setText(DefaultValue);
  if (OnEnterValue) OnEnterValue(this);
}

void TKvEdit::KeyPress(char& key) {
  key = FilterOldEditKey(TypeValue(), Signed(), separator_, key);
  if (key == 13) {
    DoEnterValue();
    selectAll();
  }
}

TKvWinControlCapture::TKvWinControlCapture(QObject* owner) : QObject(owner) {
  if (owner && owner->isWidgetType()) control_ = static_cast<QWidget*>(owner);
}

TKvWinControlCapture::~TKvWinControlCapture() { Unhook(); }

void TKvWinControlCapture::Unhook() {
  // The hooked_ test matters for an owner taken by the constructor: it has no filter to remove and
  // may already be in destruction when this object, as its child, is deleted.
  if (control_ && hooked_) control_->removeEventFilter(this);
  hooked_ = false;
  QObject::disconnect(destroyed_);
}

void TKvWinControlCapture::SetWinControl(QWidget* control) {
  if (control == control_) return;
  Unhook();
  control_ = control;
  if (control_) {
    control_->installEventFilter(this);
    hooked_ = true;
    destroyed_ = connect(control_, &QObject::destroyed, this, [this] { Notification(); });
  }
}

void TKvWinControlCapture::Notification() {
  // The control is mid-destruction: forget it without touching it.
  hooked_ = false;
  QObject::disconnect(destroyed_);
  control_ = nullptr;
}

bool TKvWinControlCapture::eventFilter(QObject* watched, QEvent* event) {
  if (!hooked_ || watched != control_ || !Active) return false;
  TMessage message{event, static_cast<int>(event->type())};
  WndProc(message);
  // WndProc has passed the message on itself, unless it was handled.
  return true;
}

void TKvWinControlCapture::WndProc(TMessage& Message) {
  bool handled = false;
  if (Active && OnBeforeMessage) OnBeforeMessage(this, Message, handled);
  // Calling event() directly skips the event filters; sending the event anew would bring it back
  // to this one. The control is tested again because OnBeforeMessage may have released it.
  if (hooked_ && control_ && !handled) static_cast<QObject*>(control_)->event(Message.Event);
  if (Active && OnAfterMessage) OnAfterMessage(this, Message, handled);
}

const TComponentRegistration& PackageComponents() {
  // Built on the first call and kept, so the returned reference stays valid for callers.
  static const TComponentRegistration registration{
      "Kv Controls",
      {"TKvEdit", "TKvRotateLabel", "TKvImage", "TKvBufferedImage", "TKvAxisImage", "TKvMatrixImage", "TKvChart",
       "TKvWinControlCapture", "TKvPaletteBar", "TKvColorButton"}};
  return registration;
}

void Register(const std::function<void(const std::string&, const std::vector<std::string>&)>& registerComponents) {
  const TComponentRegistration& r = PackageComponents();
  registerComponents(r.Page, r.Classes);
}

}  // namespace pindrel
