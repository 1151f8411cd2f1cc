#include "app/main/Container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/data/AFMData.h"
#include "app/main/Main.h"
#include "app/measure/SpmSaveDialog.h"
#include "app/measure/ViewAFMData.h"
#include "components/KvCanvas.h"
#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"

namespace contrules {

namespace {
// Where the file name starts: after the last "/", "\" or ":".
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// The last "." of the file name itself, never one in a folder's name.
std::size_t FileNameDot(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < FileNameStart(path)) return std::string::npos;
  return dot;
}
}  // namespace

std::string ScanCaption(int number, double widthUm, double heightUm) {
  return std::to_string(number) + ". " + platform::FormatFixed(widthUm, 1) + "\xC2\xB5m x " +
         platform::FormatFixed(heightUm, 1) + "\xC2\xB5m\tNot saved";
}

std::string RenamedCaption(const std::string& caption, const std::string& savedPath) {
  const std::size_t tab = caption.find('\t');
  if (tab == std::string::npos) return caption;
  return caption.substr(0, tab + 1) + FileNameOf(savedPath);
}

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string ChannelCopyName(const std::string& chosen, const std::string& channel) {
  return chosen + "_" + channel + ".spm";
}

std::string NumberedName(const std::string& chosen, int p) {
  const std::size_t dot = FileNameDot(chosen);
  const std::size_t at = dot == std::string::npos ? FileNameStart(chosen) : dot;
  return chosen.substr(0, at) + std::to_string(p) + chosen.substr(at);
}

std::string NumberedChannelName(const std::string& numbered, const std::string& channel) {
  const std::size_t dot = FileNameDot(numbered);
  const std::size_t at = dot == std::string::npos ? numbered.size() : dot;
  return numbered.substr(0, at) + "_" + channel + numbered.substr(at);
}

int SaveAllProgress(int p, int q, int n) {
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(p) * kContSlots + q) * 100 / (static_cast<int64_t>(n) * kContSlots));
}

std::string TempFileName(unsigned counter) {
  std::string digits = std::to_string(counter);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "TW" + digits + ".$$$";
}

CopyResult CopyFileNoReplace(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno == ENOENT ? CopyResult::SourceMissing : CopyResult::Failed;
  // Asked first so that no copy is made in vain; the commit still refuses a
  // target that appears meanwhile. A dangling link counts as a target.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    ::close(in);
    return CopyResult::TargetExists;
  }
  // Through a temporary file, so that a copy cut off half-way, by a full
  // disk or a kill, never stands under the operator's name.
  platform::AtomicFile out;
  bool ok = out.Open(target);
  // A block as the channel files are read and written in: each call into
  // the system costs as much as copying many kilobytes. Its memory is kept
  // for the next file, as a matrix's is.
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  const tarndata::TBlock block = tarndata::NewBlock(kBlock / sizeof(int32_t), false);
  char* const buffer = reinterpret_cast<char*>(block.get());
  ok = ok && buffer != nullptr;
  while (ok) {
    const ssize_t got = ::read(in, buffer, kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = out.Write(buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
  if (ok && out.CommitNew()) return CopyResult::Copied;
  return ok && errno == EEXIST ? CopyResult::TargetExists : CopyResult::Failed;
}

}  // namespace contrules

QImage MakeContThumbnail(KvC::TBitmap* picture) {
  KvC::TBitmap thumb;
  thumb.SetPixelFormat(KvC::pf24bit);
  thumb.SetSize(kContThumbSize, kContThumbSize);
  KvC::TCanvas* canvas = thumb.Canvas();
  const KvC::TRect whole(0, 0, kContThumbSize, kContThumbSize);
  canvas->Brush()->SetColor(KvC::clWhite);
  canvas->FillRect(whole);
  if (picture != nullptr && !picture->Empty()) canvas->StretchDraw(whole, picture);
  canvas->Brush()->SetColor(KvC::clBlack);
  canvas->FrameRect(whole);
  return thumb.Image().copy();
}

int TImageList::Add(const QImage& image) {
  images_.push_back(image);
  return Count() - 1;
}

TContListItem::TContListItem(const std::string& caption, const QIcon& icon, std::unique_ptr<TContInfoItem> info)
    : QListWidgetItem(icon, QString::fromStdString(caption)), info_(std::move(info)) {}

std::string TContListItem::Caption() const { return text().toStdString(); }

void TContListItem::SetCaption(const std::string& caption) { setText(QString::fromStdString(caption)); }

void TContListItem::MarkSaved(const std::string& savedPath) {
  SetCaption(contrules::RenamedCaption(Caption(), savedPath));
  info_->Saved = true;
}

TContSplitter::TContSplitter(QWidget* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
  setFixedHeight(3);
  setCursor(Qt::SizeVerCursor);
}

void TContSplitter::mousePressEvent(QMouseEvent* event) {
  pressY_ = static_cast<int>(event->globalPosition().y());
  pressHeight_ = panel_->height();
}

void TContSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int moved = static_cast<int>(event->globalPosition().y()) - pressY_;
  // Both neighbours keep at least the minimum size; the panel is never
  // snapped away, however small it is dragged.
  const int room = parentWidget() != nullptr ? parentWidget()->height() - height() - kMinSize : pressHeight_ - moved;
  const int wanted = std::max(kMinSize, std::min(pressHeight_ - moved, std::max(kMinSize, room)));
  panel_->setFixedHeight(wanted);
}

namespace {

constexpr const char* kBoxCaption = "Tarnwell";

// The caption's tab starts the save note on a line of its own.
class TCaptionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    QString text = QStyledItemDelegate::displayText(value, locale);
    text.replace(QChar('\t'), QChar::LineSeparator);
    return text;
  }
  // The list lays out every item again for each one added: measuring each
  // caption once, not at every layout, keeps a container of thousands of
  // layers from growing slower with every item.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A caption's size holds only for the options it was measured with.
    if (option.font != measured_.font || option.decorationSize != measured_.decorationSize ||
        option.rect.size() != measured_.rect.size() || option.features != measured_.features ||
        option.decorationPosition != measured_.decorationPosition ||
        option.displayAlignment != measured_.displayAlignment) {
      sizes_.clear();
      measured_ = option;
    }
    const QString caption = index.data(Qt::DisplayRole).toString();
    auto found = sizes_.constFind(caption);
    if (found == sizes_.constEnd()) found = sizes_.insert(caption, QStyledItemDelegate::sizeHint(option, index));
    return *found;
  }

 private:
  mutable QHash<QString, QSize> sizes_;
  mutable QStyleOptionViewItem measured_;
};

std::string NextTempName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::string name = contrules::TempFileName(++counter);
    if (!platform::FileExists(folder + name)) return name;
  }
}

}  // namespace

TResultContainer::TResultContainer(QMainWindow* owner) : QObject(owner), owner_(owner) {
  setObjectName("Container");

  PanelCont = new QWidget(owner);
  PanelCont->setObjectName("PanelCont");
  PanelCont->setFixedHeight(96);
  auto* panelLayout = new QVBoxLayout(PanelCont);
  panelLayout->setContentsMargins(0, 0, 0, 0);

  LVCont = new QListWidget(PanelCont);
  LVCont->setObjectName("LVCont");
  LVCont->setViewMode(QListView::IconMode);
  LVCont->setIconSize(QSize(kContThumbSize, kContThumbSize));
  LVCont->setMovement(QListView::Static);
  LVCont->setResizeMode(QListView::Adjust);
  LVCont->setWrapping(true);
  LVCont->setWordWrap(true);
  LVCont->setSelectionMode(QAbstractItemView::SingleSelection);
  LVCont->setItemDelegate(new TCaptionDelegate(LVCont));
  FitGrid(0, -1);
  connect(LVCont->model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { FitGrid(first, last); });
  connect(LVCont->model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to) { FitGrid(from.row(), to.row()); });
  // The widest caption may be gone: the next fit measures them all again.
  connect(LVCont->model(), &QAbstractItemModel::rowsRemoved, this, [this] { gridWidest_ = -1; });
  LVCont->setContentsMargins(5, 5, 5, 5);
  QPalette palette = LVCont->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  // The selection stays visible while another window has the focus.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  LVCont->setPalette(palette);
  LVCont->setContextMenuPolicy(Qt::CustomContextMenu);
  panelLayout->addWidget(LVCont);

  ILCont = new TImageList(this);
  ILCont->setObjectName("ILCont");

  PMCont = new QMenu(LVCont);
  PMCont->setObjectName("PMCont");
  MIShowItem = PMCont->addAction("S&how");
  MIShowItem->setObjectName("MIShowItem");
  MIContSave = PMCont->addAction("&Save");
  MIContSave->setObjectName("MIContSave");
  MIContDelete = PMCont->addAction("&Delete");
  MIContDelete->setObjectName("MIContDelete");
  PMCont->addSeparator();
  MIContSaveAll = PMCont->addAction("Save &all");
  MIContSaveAll->setObjectName("MIContSaveAll");
  MIContClear = PMCont->addAction("&Clear");
  MIContClear->setObjectName("MIContClear");

  ExecuteSaveDialog = [this](TSaveChoice& choice) {
    // Made on first use: a file dialog watches folders, which a program that
    // never saves from here need not pay for.
    if (SaveDialog == nullptr) {
      SaveDialog = new platform::qt::SaveFileDialog(owner_, SpmSaveFilters());
      // Save all writes numbered names and per-channel copies never replace
      // a file: the container asks about what it writes itself.
      SaveDialog->Targets = [](const std::string&, int) { return std::vector<std::string>(); };
      SaveDialog->setSizeGripEnabled(true);
    }
    return SaveDialog->Execute(choice.FileName, choice.FilterIndex);
  };

  // The strip sits below the MDI client area, the splitter between them.
  auto* host = new QWidget(owner);
  host->setObjectName("ClientHost");
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(0);
  if (QWidget* client = owner->takeCentralWidget()) hostLayout->addWidget(client, 1);
  Splitter = new TContSplitter(PanelCont, host);
  Splitter->setObjectName("Splitter");
  hostLayout->addWidget(Splitter);
  PanelCont->setParent(host);
  hostLayout->addWidget(PanelCont);
  owner->setCentralWidget(host);
  SetPanelVisible(false);

  connect(MIShowItem, &QAction::triggered, this, [this] { MIShowItemClick(); });
  connect(MIContSave, &QAction::triggered, this, [this] { MIContSaveClick(); });
  connect(MIContDelete, &QAction::triggered, this, [this] { MIContDeleteClick(); });
  connect(MIContSaveAll, &QAction::triggered, this, [this] { MIContSaveAllClick(); });
  connect(MIContClear, &QAction::triggered, this, [this] { MIContClearClick(); });
  connect(LVCont, &QListWidget::itemDoubleClicked, this, [this] { LVContDblClick(); });
  connect(LVCont, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { LVContContextPopup(pos); });
}

TResultContainer::~TResultContainer() = default;

void TResultContainer::ReadSettings(const platform::IniFile& ini) {
  UseContainer = ini.ReadBool("Main", "UseContainer", true);
  SetPanelVisible(ini.ReadBool("Main", "Container", false));
}

void TResultContainer::WriteSettings(platform::IniFile& ini) const {
  ini.WriteBool("Main", "Container", PanelVisible());
  ini.WriteInteger("Main", "ContainerHeight", PanelHeight());
}

bool TResultContainer::CreateTempDir() {
  if (!UseContainer) return true;
  return platform::DirectoryExists(TempDir) || platform::CreateDir(TempDir);
}

bool TResultContainer::AddScanItem(TAFMData& data, KvC::TBitmap* picture, const TSPMData* sizeFrom) {
  if (sizeFrom == nullptr) sizeFrom = data.FindByName("Topography");
  if (sizeFrom == nullptr) return false;
  const double width = sizeFrom->Width() * static_cast<double>(sizeFrom->XStep) * 0.001;
  const double height = sizeFrom->Height() * static_cast<double>(sizeFrom->YStep) * 0.001;
  return AddItem(data, picture, [&](int imageIndex) { return contrules::ScanCaption(imageIndex + 1, width, height); });
}

bool TResultContainer::AddAFDItem(TAFMData& data, KvC::TBitmap* picture) {
  return AddItem(data, picture, [](int) { return std::string("AFD"); });
}

bool TResultContainer::AddItem(TAFMData& data, KvC::TBitmap* picture,
                               const std::function<std::string(int imageIndex)>& caption) {
  if (!UseContainer) return false;
  // Without its folder the files would land wherever the process happens to
  // be. The start has warned of it once; each result that stays out is said
  // too, since its window is then all that holds it.
  if (TempDir.empty()) {
    Report({"Couldn't put the result into the container: it has no temporary folder."}, true);
    return false;
  }
  auto info = std::make_unique<TContInfoItem>();
  std::vector<std::string> problems;
  for (int slot = 0; slot < kContSlots; ++slot) {
    TSPMData* channel = data.Channel(slot);
    if (channel == nullptr) continue;
    const std::string file = TempDir + NextTempName(TempDir);
    info->files[slot] = file;
    info->channels[slot] = channel->Name;
    info->ids[slot] = channel->Index;
    // Read back while the program runs and removed at its end: a sync per
    // file would only make the operator wait.
    if (!channel->SaveToFile(file, platform::Durability::Scratch)) problems.push_back("Couldn't save " + file);
  }
  const QImage thumbnail = MakeContThumbnail(picture);
  const int imageIndex = ILCont->Add(thumbnail);
  // The thumbnail stays untinted while its item is selected.
  QIcon icon(QPixmap::fromImage(thumbnail));
  icon.addPixmap(QPixmap::fromImage(thumbnail), QIcon::Selected);
  auto* item = new TContListItem(caption(imageIndex), icon, std::move(info));
  LVCont->addItem(item);
  {
    // Scrolling lays out every item: once when the program is back in its
    // loop, not once for each of the thousands a multilayer run may add.
    const bool autoScroll = LVCont->hasAutoScroll();
    LVCont->setAutoScroll(false);
    LVCont->setCurrentItem(item);
    LVCont->setAutoScroll(autoScroll);
  }
  item->setSelected(true);
  if (!scrollPending_) {
    scrollPending_ = true;
    QTimer::singleShot(0, this, [this] {
      scrollPending_ = false;
      if (QListWidgetItem* current = LVCont->currentItem()) LVCont->scrollToItem(current);
    });
  }
  // The item stays: its channels that did reach the disk can still be saved.
  Report(problems, false);
  return problems.empty();
}

void TResultContainer::SetPanelVisible(bool visible) {
  PanelCont->setVisible(visible);
  Splitter->setVisible(visible);
}

bool TResultContainer::PanelVisible() const { return !PanelCont->isHidden(); }

int TResultContainer::PanelHeight() const { return PanelCont->minimumHeight(); }

TContListItem* TResultContainer::Selected() const {
  const QList<QListWidgetItem*> selected = LVCont->selectedItems();
  return selected.isEmpty() ? nullptr : static_cast<TContListItem*>(selected.first());
}

TContListItem* TResultContainer::Item(int row) const { return static_cast<TContListItem*>(LVCont->item(row)); }

std::unique_ptr<TAFMData> TResultContainer::LoadItem(const TContInfoItem& item,
                                                     std::vector<std::string>& problems) const {
  auto data = std::make_unique<TAFMData>(0, 0);
  for (int slot = 0; slot < kContSlots; ++slot) {
    const std::string& file = item.files[slot];
    if (file.empty()) continue;
    if (!platform::FileExists(file)) {
      problems.push_back("Temporary file not found: " + file);
      continue;
    }
    auto channel = std::make_unique<TSPMData>(file, item.ids[slot], item.channels[slot]);
    if (channel->PointCount() == 0) {
      problems.push_back("Couldn't read " + file);
      continue;
    }
    data->Width = channel->Width();
    data->Height = channel->Height();
    data->Add(std::move(channel));
  }
  return data;
}

void TResultContainer::FitGrid(int first, int last) {
  // Room for the thumbnail and the caption's two lines: the size and the save
  // note, each on one line. Only the captions that changed are measured: a
  // measure of every caption for each item added grew with the square of
  // the items when a multilayer run handed over thousands of layers.
  const QFontMetrics metrics = LVCont->fontMetrics();
  if (gridWidest_ < 0) {
    gridWidest_ = kContThumbSize + 80;
    first = 0;
    last = LVCont->count() - 1;
  }
  for (int i = std::max(first, 0); i <= last && i < LVCont->count(); ++i)
    for (const QString& line : LVCont->item(i)->text().split(QChar('\t')))
      gridWidest_ = std::max(gridWidest_, metrics.horizontalAdvance(line) + 2 * metrics.averageCharWidth() + 8);
  const QSize grid(gridWidest_, kContThumbSize + 2 * metrics.height() + 8);
  if (LVCont->gridSize() != grid) LVCont->setGridSize(grid);
}

void TResultContainer::MIShowItemClick() { LVContDblClick(); }

void TResultContainer::LVContDblClick() {
  TContListItem* item = Selected();
  if (item == nullptr || item->Caption() == "AFD") return;
  std::vector<std::string> problems;
  std::unique_ptr<TAFMData> data = LoadItem(*item->Info(), problems);
  Report(problems, true);
  if (!data || data->Count() == 0 || !FMain || !FMain->MdiArea()) return;
  auto* view = new TFViewAFMData(FMain, data.release());
  view->FromContainer = true;
  QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(view);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  view->FormCreate();
  frame->show();
}

bool TResultContainer::SaveItem(const TContInfoItem& item, const std::string& target, int filter,
                                const std::function<std::string(const std::string& channel)>& copyName,
                                const std::function<void(int slot)>& afterSlot, std::vector<std::string>& problems) {
  const std::size_t before = problems.size();
  if (filter == 1) {
    // Its matrices go when it is written, for the next item to take.
    std::unique_ptr<TAFMData> data = LoadItem(item, problems);
    if (data->Count() > 0 && !data->SaveToFile(target)) problems.push_back("Couldn't save " + target);
    return problems.size() == before && data->Count() > 0;
  }
  bool copied = false;
  for (int slot = 0; slot < kContSlots; ++slot) {
    if (item.files[slot].empty()) continue;
    const std::string copy = copyName(item.channels[slot]);
    switch (contrules::CopyFileNoReplace(item.files[slot], copy)) {
      case contrules::CopyResult::Copied:
        copied = true;
        break;
      case contrules::CopyResult::TargetExists:
        problems.push_back("File already exists: " + copy);
        break;
      case contrules::CopyResult::SourceMissing:
        problems.push_back("Temporary file not found: " + item.files[slot]);
        break;
      case contrules::CopyResult::Failed:
        problems.push_back("Couldn't save " + copy);
        break;
    }
    if (afterSlot) afterSlot(slot);
  }
  return problems.size() == before && copied;
}

void TResultContainer::MIContSaveClick() {
  TContListItem* item = Selected();
  if (item == nullptr) return;
  TSaveChoice choice;
  if (!ExecuteSaveDialog || !ExecuteSaveDialog(choice)) return;
  if (choice.FilterIndex == 1 && !platform::qt::MayReplace({choice.FileName})) return;
  std::vector<std::string> problems;
  const std::string chosen = choice.FileName;
  const bool saved = SaveItem(
      *item->Info(), chosen, choice.FilterIndex,
      [&](const std::string& channel) { return contrules::ChannelCopyName(chosen, channel); }, nullptr, problems);
  // A caption names a file only when the whole item is in it.
  if (saved) item->MarkSaved(chosen);
  Report(problems, false);
}

void TResultContainer::MIContSaveAllClick() {
  TSaveChoice choice;
  if (ExecuteSaveDialog && ExecuteSaveDialog(choice)) {
    std::vector<std::string> problems;
    const int count = LVCont->count();
    for (int p = 0; p < count; ++p) {
      TContListItem* item = Item(p);
      const std::string numbered = contrules::NumberedName(choice.FileName, p);
      if (choice.FilterIndex == 1 && !platform::qt::MayReplace({numbered})) continue;
      const bool saved = SaveItem(
          *item->Info(), numbered, choice.FilterIndex,
          [&](const std::string& channel) { return contrules::NumberedChannelName(numbered, channel); },
          [&](int slot) { ShowStatus(std::to_string(contrules::SaveAllProgress(p, slot, count))); }, problems);
      if (saved) item->MarkSaved(numbered);
    }
    Report(problems, false);
  }
  ShowStatus("");
}

void TResultContainer::MIContDeleteClick() {
  TContListItem* item = Selected();
  if (item == nullptr) return;
  if (platform::MessageBox(nullptr, "Are you sure?", "Delete", platform::BoxIcon::Question,
                           platform::BoxButtons::OKCancel) != platform::IDOK)
    return;
  // The temporary files stay until exit, as every item's do.
  delete LVCont->takeItem(LVCont->row(item));
  LVCont->doItemsLayout();
}

void TResultContainer::MIContClearClick() {
  if (platform::MessageBox(nullptr, "Are you sure?", "Clear container", platform::BoxIcon::Question,
                           platform::BoxButtons::OKCancel) != platform::IDOK)
    return;
  LVCont->clear();
}

void TResultContainer::LVContContextPopup(const QPoint& pos) {
  if (Selected() == nullptr) return;
  PMCont->popup(LVCont->viewport()->mapToGlobal(pos));
}

void DeleteTempFilesIn(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".$$$") != 0) continue;
    if (entry.is_directory(error)) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

namespace {
const char* const kTempDirLock = "instance.lock";
const char* const kTempDirPrefix = "Tarnwell-";
}  // namespace

std::unique_ptr<platform::FileLock> LockTempFolder(const std::string& folder) {
  auto lock = std::make_unique<platform::FileLock>(folder + kTempDirLock);
  if (!lock->Create()) return nullptr;
  return lock;
}

namespace {

// True when nothing but `lockName` is left in `folder`.
bool OnlyLeft(const std::string& folder, const std::string& lockName) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return false;
  for (const auto& entry : entries)
    if (entry.path().filename() != lockName) return false;
  return true;
}

// The lock goes last, and only when the folder can go with it: a folder left
// without its lock would never be taken for an ended one again.
bool RemoveFolderLockLast(const std::string& folder, platform::FileLock* lock, const std::string& lockName) {
  DeleteTempFilesIn(folder);
  const std::string parent = std::filesystem::path(folder).parent_path().parent_path().string();
  if (!OnlyLeft(folder, lock ? lockName : std::string()) || access(parent.c_str(), W_OK | X_OK) != 0) return false;
  if (lock) lock->Remove();
  return platform::RemoveDir(folder);
}

}  // namespace

bool RemoveTempFolder(const std::string& folder, platform::FileLock* lock) {
  return RemoveFolderLockLast(folder, lock, kTempDirLock);
}

void RemoveAbandonedTempFolders(const std::string& parent) {
  std::error_code error;
  std::filesystem::directory_iterator entries(parent, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kTempDirPrefix, 0) != 0 || entry.is_symlink(error) || !entry.is_directory(error)) continue;
    const std::string folder = entry.path().string() + "/";
    // Held by a running instance: the folder is not ours to take. A lock
    // file appears already held, so a folder that is being made has none.
    platform::FileLock lock(folder + kTempDirLock);
    if (lock.TryAcquireExisting()) {
      RemoveFolderLockLast(folder, &lock, kTempDirLock);
      continue;
    }
    if (platform::FileExists(folder + kTempDirLock)) continue;
    // An instance killed before its lock was in place left the lock's
    // temporary file, which nobody holds once its maker is gone.
    std::filesystem::directory_iterator inside(folder, error);
    if (error) continue;
    for (const auto& file : inside) {
      const std::string lockName = file.path().filename().string();
      if (!platform::FileLock::AbandonedTemporary(kTempDirLock, lockName)) continue;
      platform::FileLock temporary(folder + lockName);
      if (temporary.TryAcquireExisting()) RemoveFolderLockLast(folder, &temporary, lockName);
      break;
    }
  }
}

int TResultContainer::UnsavedCount() const {
  int count = 0;
  for (int row = 0; row < LVCont->count(); ++row)
    if (!Item(row)->Info()->Saved) ++count;
  return count;
}

void TResultContainer::DeleteTempFiles() { DeleteTempFilesIn(TempDir); }

void TResultContainer::Shutdown() {
  if (!UseContainer) return;
  DeleteTempFiles();
  platform::RemoveDir(TempDir);
  LVCont->clear();
}

void TResultContainer::ShowStatus(const std::string& text) {
  QStatusBar* bar = owner_->statusBar();
  if (text.empty())
    bar->clearMessage();
  else
    bar->showMessage(QString::fromStdString(text));
  // Save all runs without returning to the loop; the bar shows each step.
  bar->repaint();
}

void TResultContainer::Report(const std::vector<std::string>& problems, bool warning) const {
  if (problems.empty()) return;
  // Save all of many results can fail for every file of each.
  platform::MessageBox(nullptr, platform::ListedLines(problems), kBoxCaption,
                       warning ? platform::BoxIcon::Warning : platform::BoxIcon::Error);
}
