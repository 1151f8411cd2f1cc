/*
 * Builds a fixed-size dialog in which the current node of a tree decides which page fills the
 * panel beside it. The constructor makes the empty shell and its connections; FormCreate then adds
 * the pages, and its closing setCurrentItem runs through currentItemChanged into TreeViewChange,
 * which brings up the first page. Pages are children of Panel, so the two hashes merely look them
 * up.
 */
#include "app/main/Options.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/main/OptionsFrames.h"
#include "components/KvServiceFuncs.h"

TFOptions::TFOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("FOptions");
  setWindowTitle("Options");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(419, 296);

  TreeView = new QTreeWidget(this);
  TreeView->setObjectName("TreeView");
  TreeView->setGeometry(6, 6, 96, 250);
  TreeView->setHeaderHidden(true);
  TreeView->setRootIsDecorated(false);
  TreeView->setItemsExpandable(false);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setIndentation(12);
  TreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  PanelCaption = new QLabel(this);
  PanelCaption->setObjectName("PanelCaption");
  PanelCaption->setGeometry(108, 6, 305, 22);
  // A QLabel leaves its background unpainted by default; without this the blue Window colour would
  // not appear behind the white text.
  PanelCaption->setAutoFillBackground(true);
  QPalette captionColors = PanelCaption->palette();
  captionColors.setColor(QPalette::Window, Qt::blue);
  captionColors.setColor(QPalette::WindowText, Qt::white);
  PanelCaption->setPalette(captionColors);
  QFont bold = PanelCaption->font();
  bold.setBold(true);
  PanelCaption->setFont(bold);
  PanelCaption->setIndent(6);

  Panel = new QWidget(this);
  Panel->setObjectName("Panel");
  Panel->setGeometry(108, 30, 305, 226);
  auto* pageLayout = new QVBoxLayout(Panel);
  pageLayout->setContentsMargins(0, 0, 0, 0);

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(338, 263, 75, 27);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  // The tree's current node is the user's choice as well as the code's.
  connect(TreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { TreeViewChange(node); });
}

void TFOptions::FormCreate() {
  video_ = new TOptionsVideoFrame(Panel);
  const std::pair<const char*, QWidget*> pages[] = {
      {"General", new TOptionsDataPrefFrame(Panel)},
      {"Tools", video_},
      {"Color.Image", new TOptionsImageColorFrame(Panel)},
      {"Color.Indicator", new TOptionsIndicatorColorsFrame(Panel)},
  };
  for (const auto& [path, page] : pages) {
    page->hide();
    QTreeWidgetItem* node = KvC::ParseTreePath(TreeView, path, ".");
    pages_.insert(node, page);
    pagesByPath_.insert(path, page);
  }
  TreeView->expandAll();
  // Selecting comes after the loop because TreeViewChange looks the node up in pages_.
  const auto general = TreeView->findItems("General", Qt::MatchExactly);
  if (!general.isEmpty()) TreeView->setCurrentItem(general.front());
}

void TFOptions::TreeViewChange(QTreeWidgetItem* node) {
  if (shown_) {
    // removeWidget leaves the page a child of Panel, so it must also be hidden or it would stay
    // visible under the next one.
    Panel->layout()->removeWidget(shown_);
    shown_->hide();
    shown_ = nullptr;
  }
  if (!node) return;
  // A node with no entry in pages_ yields null: the panel stays empty, yet the caption still takes
  // the node's text.
  if (QWidget* page = pages_.value(node)) {
    Panel->layout()->addWidget(page);
    page->show();
    shown_ = page;
  }
  PanelCaption->setText(node->text(0));
}

QWidget* TFOptions::Page(const QString& path) const { return pagesByPath_.value(path); }

// QDialog's accept and reject both end here, so Esc takes this path too. The edits are stored
// before the base class closes the dialog; video_ is null until FormCreate has run.
void TFOptions::done(int) {
  if (video_) video_->StoreEdits();
  QDialog::done(QDialog::Accepted);
}
