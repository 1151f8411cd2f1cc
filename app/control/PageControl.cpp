/*
 * Lays tabs out in wrapped rows and makes painting, clicks and size hints all work from the same
 * rectangles, so a tab is hit exactly where it is drawn. Sizes come from QTabBar through TabSize,
 * Layout turns them into rectangles with TabRowsLayout, and nothing is cached, so a changed
 * caption, visibility or current tab takes effect at the next query. Painting and clicks use the
 * bar's actual width, while the size hints use the parent's width, because they decide the bar's
 * size before it has one.
 */
#include "app/control/PageControl.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <algorithm>

// Rows are filled first, then reordered, then placed. With widths 60, 50 and 40, height 20, a
// width of 100 and tab 0 current, the rows are {0} and {1, 2}; tab 0's row moves last, tabs 1 and
// 2 become 55 and 45 wide at y 0, and tab 0 becomes 100 wide at y 20.
std::vector<QRect> TabRowsLayout(const std::vector<QSize>& sizes, int width, int current) {
  std::vector<QRect> rects(sizes.size());
  std::vector<std::vector<std::size_t>> rows(1);
  int x = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i].isEmpty()) continue;
    // The test for x > 0 lets a tab wider than the whole bar stand alone in its row without
    // leaving an empty row before it.
    if (x > 0 && x + sizes[i].width() > width) {
      rows.emplace_back();
      x = 0;
    }
    rows.back().push_back(i);
    x += sizes[i].width();
  }
  // The current tab's row goes next to the page, so that it touches it.
  const auto currentRow = std::find_if(rows.begin(), rows.end(), [current](const std::vector<std::size_t>& row) {
    return std::find(row.begin(), row.end(), static_cast<std::size_t>(current)) != row.end();
  });
  // Rotating moves the current row to the end and keeps the order of the others. With no current
  // tab, -1 becomes an index that no row holds, so the order stays.
  if (currentRow != rows.end()) std::rotate(currentRow, currentRow + 1, rows.end());
  const bool flush = rows.size() > 1;
  int y = 0;
  for (const std::vector<std::size_t>& row : rows) {
    if (row.empty()) continue;
    int used = 0, height = 0;
    for (std::size_t i : row) {
      used += sizes[i].width();
      height = std::max(height, sizes[i].height());
    }
    const int n = static_cast<int>(row.size());
    const int spare = flush ? std::max(0, width - used) : 0;
    x = 0;
    for (int k = 0; k < n; ++k) {
      const std::size_t i = row[static_cast<std::size_t>(k)];
      // The division's remainder goes to the first tabs, one pixel each: a spare 10 over three
      // tabs adds 4, 3 and 3.
      const int w = sizes[i].width() + spare / n + (k < spare % n ? 1 : 0);
      rects[i] = QRect(x, y, w, height);
      x += w;
    }
    y += height;
  }
  return rects;
}

void SetPageShown(QTabWidget* pages, int index, bool shown) {
  // An index outside the pages, such as the -1 that QTabWidget::indexOf gives for a widget that is
  // no page, changes nothing.
  if (index < 0 || index >= pages->count()) return;
  pages->tabBar()->setTabEnabled(index, shown);
  pages->setTabVisible(index, shown);
}

TPageTabBar::TPageTabBar(QWidget* parent) : QTabBar(parent) {
  setObjectName("PageTabBar");
  // Nothing scrolls and nothing is cut: the rows make the room.
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  setExpanding(false);
  setDrawBase(false);
}

// A default QSize is -1 by -1, which isEmpty() reports as empty, so the layout skips hidden tabs.
QSize TPageTabBar::TabSize(int index) const { return isTabVisible(index) ? tabSizeHint(index) : QSize(); }

std::vector<QRect> TPageTabBar::Layout(int width) const {
  std::vector<QSize> sizes;
  // Hidden tabs are passed on too, so that a rectangle's index is the tab's index.
  for (int i = 0; i < count(); ++i) sizes.push_back(TabSize(i));
  return TabRowsLayout(sizes, width, currentIndex());
}

int TPageTabBar::LayoutWidth() const {
  // The page control gives the bar its own width: the rows wrap at that.
  return parentWidget() ? parentWidget()->width() : width();
}

int TPageTabBar::HeightAt(int width) const {
  int bottom = 0;
  // QRect::bottom() is the last row inside the rectangle, hence the + 1; a hidden tab's null
  // rectangle has bottom -1 and adds nothing.
  for (const QRect& rect : Layout(width)) bottom = std::max(bottom, rect.bottom() + 1);
  return bottom;
}

QRect TPageTabBar::TabRect(int index) const {
  const std::vector<QRect> rects = Layout(width());
  return index >= 0 && index < static_cast<int>(rects.size()) ? rects[static_cast<std::size_t>(index)] : QRect();
}

QSize TPageTabBar::sizeHint() const {
  const int width = LayoutWidth();
  return {width, HeightAt(width)};
}

QSize TPageTabBar::minimumSizeHint() const {
  // Narrower than its widest tab, a caption would be cut.
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, TabSize(i).width());
  // The height is taken at the width really available. Taken at the widest tab's width, it could
  // demand more rows than are shown.
  return {widest, HeightAt(std::max(widest, LayoutWidth()))};
}

bool TPageTabBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::ToolTip:
      // The one-row bar beneath would light or explain a tab by its own
      // places, not by the rows.
      update();
      // Going straight to QWidget skips QTabBar's own hover and tooltip handling; paintEvent finds
      // the hovered tab from the cursor.
      return QWidget::event(event);
    default:
      return QTabBar::event(event);
  }
}

void TPageTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const std::vector<QRect> rects = Layout(width());
  const QPoint mouse = mapFromGlobal(QCursor::pos());
  auto draw = [&](int i) {
    const QRect& rect = rects[static_cast<std::size_t>(i)];
    if (rect.isEmpty()) return;
    QStyleOptionTab option;
    // The style option's rectangle and hover state come from the one-row bar, so both are replaced
    // below; the caption and selection are kept.
    initStyleOption(&option, i);
    option.rect = rect;
    option.state &= ~QStyle::State_MouseOver;
    if (underMouse() && rect.contains(mouse)) option.state |= QStyle::State_MouseOver;
    // Its place within its own row, for the style's rounded ends.
    const bool first = rect.left() == 0;
    const bool last = rect.right() + 1 >= width();
    option.position = first && last ? QStyleOptionTab::OnlyOneTab
                      : first       ? QStyleOptionTab::Beginning
                      : last        ? QStyleOptionTab::End
                                    : QStyleOptionTab::Middle;
    painter.drawControl(QStyle::CE_TabBarTab, option);
  };
  // The current tab last: it overlaps its neighbours.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) draw(i);
  if (currentIndex() >= 0) draw(currentIndex());
}

void TPageTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const std::vector<QRect> rects = Layout(width());
  for (int i = 0; i < count(); ++i)
    if (rects[static_cast<std::size_t>(i)].contains(event->position().toPoint()) && isTabEnabled(i)) {
      // Selecting a tab may reorder the rows, which leaves rects out of date, so the search stops
      // here.
      setCurrentIndex(i);
      break;
    }
  event->accept();
}

// The one-row bar's drag and release handling would act on its own places.
void TPageTabBar::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void TPageTabBar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Qt requires setTabBar before the first page is added, so the bar is installed during
// construction.
TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), bar_(new TPageTabBar(this)) { setTabBar(bar_); }

void TPageControl::resizeEvent(QResizeEvent* event) {
  // The control already has its new width here, so the bar's hints answer for it when the base
  // class places the bar and the page.
  bar_->updateGeometry();
  QTabWidget::resizeEvent(event);
}
