#include "app/control/SliderColumns.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"

namespace SliderColumns {

KvC::TKvTrackBar* NewSlider(QWidget* parent, const char* name, int x) {
  auto* bar = new KvC::TKvTrackBar(Qt::Vertical, parent);
  bar->setObjectName(name);
  bar->setTickPosition(QSlider::TicksLeft);
  bar->setGeometry(x, kSliderTop, 20, kSliderHeight);
  return bar;
}

KvC::TKvRotateLabel* NewCaption(QWidget* parent, const char* name, const QString& text, int x, int drop) {
  auto* label = new KvC::TKvRotateLabel(text, parent);
  label->setObjectName(name);
  label->SetEscapement(90);
  label->SetTextStyle(KvC::tsNone);
  label->move(x, kSliderTop + drop);
  return label;
}

int EditWidth(const QLineEdit* edit, const QStringList& figures) {
  const QFontMetrics metrics = edit->fontMetrics();
  QChar widest = '0';
  for (char digit = '1'; digit <= '9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
  int text = 0;
  for (QString figure : figures) {
    for (QChar& c : figure)
      if (c.isDigit()) c = widest;
    text = std::max(text, metrics.horizontalAdvance(figure));
  }
  // The text area is the style's contents of the edit less its text
  // margins, and the line edit keeps 2 pixels clear on each side of it;
  // the text needs one pixel more than its advance for the cursor.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins margins = edit->textMargins();
  const int around = option.rect.width() - contents.width() + margins.left() + margins.right() + 2 * 2;
  return text + 1 + around;
}

}  // namespace SliderColumns
