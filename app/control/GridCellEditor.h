#pragma once
// The cell editor of the dialogs' parameter grids. Only the characters the
// dialog accepts reach a cell; paste and the context menu are off, so nothing
// else gets in either. Keys without a character (arrows, Delete) are the
// editor's own. Every change reaches the cell at once: OK reads the cells
// while an editor may still be open.
#include <QString>
#include <QStyledItemDelegate>
#include <functional>

class TGridCellDelegate : public QStyledItemDelegate {
 public:
  // `accepts` sees the first character of each key press that types one.
  TGridCellDelegate(QObject* parent, QString editorName, std::function<bool(char16_t)> accepts);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QString editorName_;
  std::function<bool(char16_t)> accepts_;
};
