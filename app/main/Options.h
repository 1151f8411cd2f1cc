#pragma once
// The options dialog: a tree of pages on the left, the chosen page on the
// right under its caption, and one OK button. Every change applies at once
// and closing the dialog in any way keeps it.
#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TOptionsVideoFrame;

class TFOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TFOptions(QWidget* parent = nullptr);

  // Builds the pages and their tree, selects "General".
  void FormCreate();
  void TreeViewChange(QTreeWidgetItem* node);

  // Every way of closing ends as OK, after the pages have taken over what is
  // still being edited.
  void done(int result) override;

  QTreeWidget* TreeView = nullptr;
  QLabel* PanelCaption = nullptr;
  QWidget* Panel = nullptr;
  QPushButton* BitBtn1 = nullptr;

  QWidget* Page(const QString& path) const;
  QWidget* ShownPage() const { return shown_; }

 private:
  QHash<QTreeWidgetItem*, QWidget*> pages_;
  QHash<QString, QWidget*> pagesByPath_;
  QWidget* shown_ = nullptr;
  TOptionsVideoFrame* video_ = nullptr;
};
