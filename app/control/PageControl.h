#pragma once
// A page control whose tabs wrap into as many rows as its width needs, so
// that every page's caption stays whole and reachable at any width. A tab
// bar of one row would scroll instead, hiding some tabs and cutting others.
//
// The pages, their captions, their visibility and the current page stay
// Qt's own (QTabWidget and its QTabBar); only the bar's size, its painting
// and the choice by mouse follow the rows.
#include <QRect>
#include <QSize>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

// The tabs of sizes `sizes` laid out in rows of `width` from the top left,
// in order; a tab that does not fit after others starts a new row. When
// there is more than one row, every row's tabs share the row's spare width,
// so the rows end flush. The row of tab `current` comes last, next to the
// page. A tab of size 0 x 0 (hidden) gets an empty rect.
std::vector<QRect> TabRowsLayout(const std::vector<QSize>& sizes, int width, int current);

// Shows or hides page `index` of `pages`. Qt's page keys (Ctrl+Tab,
// Ctrl+Shift+Tab, the arrows on the bar), the wheel on the bar and the
// mnemonic of a caption skip only disabled tabs, not hidden ones: a hidden
// tab is disabled with it, in the bar alone, so that its page keeps the
// enabled state that the task locks give it.
void SetPageShown(QTabWidget* pages, int index, bool shown);

class TPageTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit TPageTabBar(QWidget* parent = nullptr);

  // Where tab `index` is shown, in the bar's coordinates; empty while the
  // tab is hidden.
  QRect TabRect(int index) const;

  // As wide as the page control, as high as its rows at that width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QSize TabSize(int index) const;
  std::vector<QRect> Layout(int width) const;
  int LayoutWidth() const;
  int HeightAt(int width) const;
};

class TPageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit TPageControl(QWidget* parent = nullptr);
  TPageTabBar* Bar() const { return bar_; }

 protected:
  // The rows follow the width: the bar's height changes with it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  TPageTabBar* bar_;
};
