#pragma once
// The result container: a strip at the bottom of the main window that keeps
// every finished measurement of the run as a thumbnail with a caption, while
// its channels wait in temporary per-channel files. From it the operator
// reopens, saves and deletes results.
//
// A measurement viewer hands its result over when its run ends, through
// AddScanItem or AddAFDItem; whether a stopped run is kept is the viewer's
// decision. Nothing is added unless UseContainer is set.
#include <QListWidget>
#include <QObject>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
namespace platform::qt {
class SaveFileDialog;
}
class QMainWindow;
class QMenu;
class TAFMData;
class TSPMData;
namespace platform {
class FileLock;
class IniFile;
}
namespace KvC {
class TBitmap;
}

constexpr int kContSlots = 8;
constexpr int kContThumbSize = 50;

// One container entry: where each channel slot waits and what it holds.
struct TContInfoItem {
  TContInfoItem() { ids.fill(-1); }
  std::array<std::string, kContSlots> files;     // empty for an unused slot
  std::array<std::string, kContSlots> channels;  // channel name, empty when unused
  std::array<int32_t, kContSlots> ids;           // channel index, -1 when unused
  // A save has taken the whole item (an AFD item's caption never says so).
  bool Saved = false;
};

// The naming and progress rules of the container, free of widgets.
namespace contrules {

// "N. W.Wµm x H.Hµm\tNot saved", decimals with the process separator.
std::string ScanCaption(int number, double widthUm, double heightUm);
// Everything after the first tab becomes the saved file's name without its
// folder; a caption without a tab (an AFD item) stays as it is.
std::string RenamedCaption(const std::string& caption, const std::string& savedPath);
// The part after the last folder separator.
std::string FileNameOf(const std::string& path);
// A single item saved as per-channel files: the chosen name as the dialog
// gives it, then "_", the channel and ".spm".
std::string ChannelCopyName(const std::string& chosen, const std::string& channel);
// Item p of a Save all: p goes before the file name's last "." (at the start
// of the file name when it has none); the folder is never touched.
std::string NumberedName(const std::string& chosen, int p);
// A Save all per-channel copy: "_" + channel before the file name's last "."
// (at its end when it has none).
std::string NumberedChannelName(const std::string& numbered, const std::string& channel);
// Whole percent after slot q of item p of n items, cut toward zero.
int SaveAllProgress(int p, int q, int n);
// A counter-based temporary name ending in ".$$$".
std::string TempFileName(unsigned counter);

enum class CopyResult { Copied, TargetExists, SourceMissing, Failed };
// Copies a file without ever replacing an existing target; a copy that fails
// half-way removes what it wrote.
CopyResult CopyFileNoReplace(const std::string& source, const std::string& target);

}  // namespace contrules

// The 50 x 50 thumbnail: the picture stretched over it, a black one-pixel
// frame around the whole of it. An empty picture leaves a white inside.
QImage MakeContThumbnail(KvC::TBitmap* picture);

// The images of the container; only ever added to while the program runs, so
// an item's number outlives deleted items.
class TImageList : public QObject {
  Q_OBJECT

 public:
  explicit TImageList(QObject* parent = nullptr) : QObject(parent) {}
  int Add(const QImage& image);
  int Count() const { return static_cast<int>(images_.size()); }
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<QImage> images_;
};

// A list entry owns its container item.
class TContListItem : public QListWidgetItem {
 public:
  TContListItem(const std::string& caption, const QIcon& icon, std::unique_ptr<TContInfoItem> info);
  TContInfoItem* Info() const { return info_.get(); }
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // The whole item went to `savedPath`: the caption names that file.
  void MarkSaved(const std::string& savedPath);

 private:
  std::unique_ptr<TContInfoItem> info_;
};

// Resizes the panel below it by dragging; never snaps the panel away.
class TContSplitter : public QWidget {
  Q_OBJECT

 public:
  TContSplitter(QWidget* panel, QWidget* parent);
  static constexpr int kMinSize = 1;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QWidget* panel_;
  int pressY_ = 0;
  int pressHeight_ = 0;
};

struct TSaveChoice {
  std::string FileName;
  int FilterIndex = 1;  // 1 "SPM files 2001", 2 per-channel "SPM files"
};

// Every instance keeps its temporary files in a folder of its own inside
// "Temp", holding a lock file in it while it runs. LockTempFolder makes that
// lock in `folder` (null when it could not be made).
std::unique_ptr<platform::FileLock> LockTempFolder(const std::string& folder);
// Deletes the folder's temporary files, then its lock and the folder, both
// only when nothing else is left in it and its parent lets it go; false when
// it stays, with its lock.
bool RemoveTempFolder(const std::string& folder, platform::FileLock* lock);
// The folders in `parent` of instances that ended without cleaning up
// (crashed or killed): their lock is free, or their only lock is the free
// temporary one of an instance killed before it put its lock in place.
// Running instances' folders, and folders without a lock, stay.
void RemoveAbandonedTempFolders(const std::string& parent);
// Every "*.$$$" file of `folder`, whatever its attributes.
void DeleteTempFilesIn(const std::string& folder);

class TResultContainer : public QObject {
  Q_OBJECT

 public:
  // Puts the splitter and the panel under the owner's central widget.
  explicit TResultContainer(QMainWindow* owner);
  ~TResultContainer() override;

  // The main window's settings: set before anything is added.
  bool UseContainer = true;
  std::string TempDir;  // ends with a folder separator

  // Section Main: UseContainer (never written back) and whether the panel
  // shows; at exit the panel's visibility and height.
  void ReadSettings(const platform::IniFile& ini);
  void WriteSettings(platform::IniFile& ini) const;

  // Creates TempDir when the container is in use; false when it could not be
  // made.
  bool CreateTempDir();

  // The adding protocol of the viewers. The channels at list positions 0..7
  // go to temporary files, the picture becomes the thumbnail. A scan item's
  // caption gives the size of `sizeFrom`, by default the data's "Topography"
  // channel; without such a channel nothing is added. False when the result
  // is not wholly in the container (said in a box, unless the container is
  // not in use or the data has no such channel): an item whose channels did
  // not all reach the disk stays with those that did.
  bool AddScanItem(TAFMData& data, KvC::TBitmap* picture, const TSPMData* sizeFrom = nullptr);
  bool AddAFDItem(TAFMData& data, KvC::TBitmap* picture);

  // Panel and splitter are shown and hidden together.
  void SetPanelVisible(bool visible);
  bool PanelVisible() const;
  int PanelHeight() const;

  void MIShowItemClick();
  void LVContDblClick();
  void MIContSaveClick();
  void MIContSaveAllClick();
  void MIContDeleteClick();
  void MIContClearClick();
  void LVContContextPopup(const QPoint& pos);

  // Items no save has taken whole yet: the program's end deletes their only
  // copy.
  int UnsavedCount() const;

  // Every "*.$$$" file of TempDir, whatever its attributes.
  void DeleteTempFiles();
  // The exit steps: temporary files, the folder (kept when other files are
  // left in it), the items.
  void Shutdown();

  // The data set of an item, from the temporary files that can still be
  // read; those that cannot are named in `problems`.
  std::unique_ptr<TAFMData> LoadItem(const TContInfoItem& item, std::vector<std::string>& problems) const;
  // The selected entry, or null.
  TContListItem* Selected() const;
  TContListItem* Item(int row) const;

  // Runs SaveDialog; false when cancelled. Tests answer it through this.
  std::function<bool(TSaveChoice&)> ExecuteSaveDialog;

  QWidget* PanelCont = nullptr;
  TContSplitter* Splitter = nullptr;
  QListWidget* LVCont = nullptr;
  TImageList* ILCont = nullptr;
  QMenu* PMCont = nullptr;
  QAction* MIShowItem = nullptr;
  QAction* MIContSave = nullptr;
  QAction* MIContDelete = nullptr;
  QAction* MIContSaveAll = nullptr;
  QAction* MIContClear = nullptr;
  platform::qt::SaveFileDialog* SaveDialog = nullptr;  // made when first run

 private:
  bool AddItem(TAFMData& data, KvC::TBitmap* picture, const std::function<std::string(int imageIndex)>& caption);
  // Saves one item under `target`; per-channel copies are named by
  // `copyName`. What failed goes to `problems`; true when nothing did.
  bool SaveItem(const TContInfoItem& item, const std::string& target, int filter,
                const std::function<std::string(const std::string& channel)>& copyName,
                const std::function<void(int slot)>& afterSlot, std::vector<std::string>& problems);
  void ShowStatus(const std::string& text);
  void Report(const std::vector<std::string>& problems, bool warning) const;
  // Widens the items' grid to the longest caption line, so that a caption
  // keeps its two lines (size, then file) whatever its numbers and names;
  // rows `first` to `last` are new or changed.
  void FitGrid(int first, int last);

  QMainWindow* owner_;
  // The widest caption line measured so far; -1 when all are to be measured.
  int gridWidest_ = -1;
  // The newest item is scrolled into view once the program is back in its loop.
  bool scrollPending_ = false;
};
