/*
 * The base delegate builds each cell's editor; a line edit then gets a key filter and a connection
 * that commits every user edit.
 */
#include "app/control/GridCellEditor.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <utility>

#include "components/KvEdit.h"

namespace {

class TCharacterFilter : public QObject {
 public:
  TCharacterFilter(QObject* parent, std::function<bool(char16_t)> accepts)
      : QObject(parent), accepts_(std::move(accepts)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Tested before the shortcuts, because whatever IsEditShortcut accepts is passed on to the
    // editor.
    if (key->matches(QKeySequence::Paste)) return true;
    if (KvC::IsEditShortcut(key)) return false;
    const QString text = key->text();
    if (text.isEmpty()) return false;
    // True swallows the key: if only digits are accepted, "7" returns false and is typed, "x"
    // returns true and is dropped.
    return !accepts_(text.at(0).unicode());
  }

 private:
  std::function<bool(char16_t)> accepts_;
};

}  // namespace

TGridCellDelegate::TGridCellDelegate(QObject* parent, QString editorName, std::function<bool(char16_t)> accepts)
    : QStyledItemDelegate(parent), editorName_(std::move(editorName)), accepts_(std::move(accepts)) {}

QWidget* TGridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setObjectName(editorName_);
    line->setContextMenuPolicy(Qt::NoContextMenu);
    // The line edit owns the filter, which keeps its own copy of the predicate.
    line->installEventFilter(new TCharacterFilter(line, accepts_));
    auto* self = const_cast<TGridCellDelegate*>(this);
    // textEdited stays silent on setText, so filling the editor from the model commits nothing
    // back.
    connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
  }
  return editor;
}
