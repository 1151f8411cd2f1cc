// The result container on a bare main window: adding, reopening, saving,
// deleting and the temporary files.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QMenu>
#include <QStyleOptionViewItem>
#include <QStatusBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/data/AFMData.h"
#include "app/main/Container.h"
#include "components/KvCanvas.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"

namespace fs = std::filesystem;

// Every sync of a file to the disk that the program asks for is counted.
namespace {
std::atomic<int> gSyncs{0};
}
extern "C" int fsync(int descriptor) {
  ++gSyncs;
  static auto* real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(descriptor);
}

namespace {

const std::string kMicro = "\xC2\xB5";

std::vector<int32_t> ValuesOf(TSPMData& channel) {
  TChannelLock lock(channel);
  const int32_t* values = channel.Values();
  return values == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(values, values + channel.PointCount());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() /
             ("container-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    SavedSeparator = platform::DecimalSeparator();
    platform::SetDecimalSeparator('.');
    Previous = platform::SetBoxHandler([this](const platform::BoxRequest& request) {
      Boxes.push_back(request);
      if (Answers.empty()) return platform::FirstButtonAnswer(request.buttons);
      const int answer = Answers.front();
      Answers.pop_front();
      return answer;
    });
    Window = std::make_unique<QMainWindow>();
    Window->setCentralWidget(new QMdiArea);
    Window->resize(640, 400);
    Cont = MakeContainer(*Window, "Temp/");
    QObject::connect(Window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { Status.push_back(text.toStdString()); });
  }

  void TearDown() override {
    Window.reset();
    platform::SetBoxHandler(Previous);
    platform::SetDecimalSeparator(SavedSeparator);
    fs::remove_all(Folder);
  }

  TResultContainer* MakeContainer(QMainWindow& window, const std::string& tempFolder) {
    auto* container = new TResultContainer(&window);
    container->TempDir = Path(tempFolder);
    EXPECT_TRUE(container->CreateTempDir());
    container->ExecuteSaveDialog = [this](TSaveChoice& choice) {
      ++Dialogs;
      if (!Choice) return false;
      choice = *Choice;
      return true;
    };
    return container;
  }

  std::string Path(const std::string& name) const { return (Folder / name).string(); }

  // A scan of width x height points, `step` nm apart, one channel a name.
  static std::unique_ptr<TAFMData> Scan(int width, int height, float step,
                                        const std::vector<std::string>& names = {"Topography", "Deflection",
                                                                                 "Torsion"}) {
    auto data = std::make_unique<TAFMData>(width, height);
    for (std::size_t i = 0; i < names.size(); ++i) {
      TSPMData* channel = data->NewChannel(width, height, names[i], static_cast<int32_t>(i));
      channel->XStep = step;
      channel->YStep = step / 2;
      TChannelLock lock(*channel);
      for (std::size_t k = 0; k < channel->PointCount(); ++k)
        channel->Values()[k] = static_cast<int32_t>(k * 3 + i * 100);
    }
    return data;
  }

  // A picture in one colour, so that the thumbnail's inside can be told.
  static std::unique_ptr<KvC::TBitmap> Picture(KvC::TColor color) {
    auto picture = std::make_unique<KvC::TBitmap>();
    picture->SetSize(120, 80);
    picture->Canvas()->Brush()->SetColor(color);
    picture->Canvas()->FillRect(KvC::TRect(0, 0, 120, 80));
    return picture;
  }

  bool AddScan(int width = 20, int height = 10, float step = 100) {
    auto data = Scan(width, height, step);
    auto picture = Picture(0x0000FF);
    return Cont->AddScanItem(*data, picture.get());
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (int row = 0; row < Cont->LVCont->count(); ++row) captions.push_back(Cont->Item(row)->Caption());
    return captions;
  }

  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Cont->TempDir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  void Select(int row) { Cont->LVCont->setCurrentRow(row); }

  fs::path Folder;
  char SavedSeparator = '.';
  platform::BoxHandler Previous;
  std::vector<platform::BoxRequest> Boxes;
  std::deque<int> Answers;
  std::optional<TSaveChoice> Choice;
  int Dialogs = 0;
  std::vector<std::string> Status;
  std::unique_ptr<QMainWindow> Window;
  TResultContainer* Cont = nullptr;
};

TEST_F(ContainerTest, AddedScanKeepsItsChannelsAndThumbnail) {
  auto data = Scan(20, 10, 100, {"Topography", "Deflection", "Torsion"});
  auto picture = Picture(0x0000FF);  // red
  ASSERT_TRUE(Cont->AddScanItem(*data, picture.get()));

  ASSERT_EQ(Cont->LVCont->count(), 1);
  TContListItem* item = Cont->Item(0);
  EXPECT_EQ(item->Caption(), "1. 2.0" + kMicro + "m x 0.5" + kMicro + "m\tNot saved");
  EXPECT_TRUE(item->isSelected());
  EXPECT_EQ(Cont->LVCont->currentItem(), item);

  const TContInfoItem& info = *item->Info();
  for (int slot = 0; slot < kContSlots; ++slot) {
    if (slot < 3) {
      EXPECT_EQ(fs::path(info.files[slot]).parent_path(), fs::path(Cont->TempDir).parent_path());
      EXPECT_EQ(fs::path(info.files[slot]).extension(), ".$$$");
      EXPECT_EQ(info.channels[slot], data->Channel(slot)->Name);
      EXPECT_EQ(info.ids[slot], slot);
      TSPMData back(info.files[slot], info.ids[slot], info.channels[slot]);
      EXPECT_EQ(ValuesOf(back), ValuesOf(*data->Channel(slot))) << slot;
    } else {
      EXPECT_EQ(info.files[slot], "");
      EXPECT_EQ(info.channels[slot], "");
      EXPECT_EQ(info.ids[slot], -1);
    }
  }
  EXPECT_EQ(TempFiles().size(), 3u);

  ASSERT_EQ(Cont->ILCont->Count(), 1);
  const QImage& thumb = Cont->ILCont->Image(0);
  ASSERT_EQ(thumb.size(), QSize(kContThumbSize, kContThumbSize));
  for (int i = 0; i < kContThumbSize; ++i) {
    EXPECT_EQ(thumb.pixelColor(i, 0), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(0, i), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(i, kContThumbSize - 1), QColor(Qt::black));
    EXPECT_EQ(thumb.pixelColor(kContThumbSize - 1, i), QColor(Qt::black));
  }
  EXPECT_EQ(thumb.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_EQ(thumb.pixelColor(25, 25), QColor(Qt::red));
  EXPECT_TRUE(Boxes.empty());
}

// The temporary files are scratch that goes at exit: written without
// waiting for the disk, while a file the operator saves is synced.
TEST_F(ContainerTest, TemporaryFilesAreNotSyncedButSavedFilesAre) {
  gSyncs = 0;
  ASSERT_TRUE(AddScan());
  EXPECT_EQ(TempFiles().size(), 3u);
  EXPECT_EQ(gSyncs, 0);
  Choice = TSaveChoice{Path("kept.spm"), 1};
  Select(0);
  Cont->MIContSaveClick();
  EXPECT_TRUE(fs::exists(Path("kept.spm")));
  EXPECT_GE(gSyncs, 1);
}

TEST_F(ContainerTest, OnlyEightChannelsAndOnlyScansWithTopography) {
  auto ten = Scan(4, 4, 10, {"Topography", "A", "B", "C", "D", "E", "F", "G", "H", "I"});
  ASSERT_TRUE(Cont->AddScanItem(*ten, nullptr));
  EXPECT_EQ(Cont->Item(0)->Info()->channels[7], "G");
  EXPECT_EQ(TempFiles().size(), 8u);

  auto noTopography = Scan(4, 4, 10, {"Deflection"});
  EXPECT_FALSE(Cont->AddScanItem(*noTopography, nullptr));
  EXPECT_EQ(Cont->LVCont->count(), 1);
}

TEST_F(ContainerTest, NumbersKeepGrowingAfterDeleteAndClear) {
  ASSERT_TRUE(AddScan());
  Select(0);
  Cont->MIContDeleteClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "Are you sure?");
  EXPECT_EQ(Boxes[0].caption, "Delete");
  EXPECT_EQ(Boxes[0].icon, platform::BoxIcon::Question);
  EXPECT_EQ(Boxes[0].buttons, platform::BoxButtons::OKCancel);
  EXPECT_EQ(Cont->LVCont->count(), 0);
  // The deleted item's files wait for the exit.
  EXPECT_EQ(TempFiles().size(), 3u);

  ASSERT_TRUE(AddScan());
  ASSERT_TRUE(AddScan());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"2. 2.0" + kMicro + "m x 0.5" + kMicro + "m\tNot saved",
                                                  "3. 2.0" + kMicro + "m x 0.5" + kMicro + "m\tNot saved"}));
  Cont->MIContClearClick();
  EXPECT_EQ(Boxes.back().caption, "Clear container");
  EXPECT_EQ(Boxes.back().buttons, platform::BoxButtons::OKCancel);
  EXPECT_EQ(Cont->LVCont->count(), 0);
  EXPECT_EQ(Cont->ILCont->Count(), 3);
  ASSERT_TRUE(AddScan());
  EXPECT_EQ(Cont->Item(0)->Caption().substr(0, 3), "4. ");
}

// Each caption shows both its lines in its cell, from item 10 on and after
// a save under a long name: neither the size nor the file wraps away.
TEST_F(ContainerTest, CaptionsKeepBothLinesInTheirCell) {
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(AddScan(200, 200, 100));
  EXPECT_EQ(Cont->Item(10)->Caption(), "11. 20.0" + kMicro + "m x 10.0" + kMicro + "m\tNot saved");
  Choice = TSaveChoice{Path("a-rather-long-name-of-the-morning-scan.spm"), 1};
  Select(3);
  Cont->MIContSaveClick();
  Window->show();
  // What the list asks of its delegate for a cell of the grid: the
  // thumbnail on top, the caption wrapped to the cell's width below it.
  QListWidget* list = Cont->LVCont;
  const QSize grid = list->gridSize();
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = QRect(QPoint(0, 0), grid);
  option.decorationPosition = QStyleOptionViewItem::Top;
  option.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
  option.decorationSize = list->iconSize();
  option.features = QStyleOptionViewItem::WrapText;
  for (int row = 0; row < list->count(); ++row) {
    const QSize needed = list->itemDelegate()->sizeHint(option, list->model()->index(row, 0));
    EXPECT_LE(needed.height(), grid.height()) << Cont->Item(row)->Caption();
  }
}

TEST_F(ContainerTest, CancelChangesNothing) {
  ASSERT_TRUE(AddScan());
  ASSERT_TRUE(AddScan());
  Select(0);
  Answers = {platform::IDCANCEL, platform::IDCANCEL};
  Cont->MIContDeleteClick();
  Cont->MIContClearClick();
  EXPECT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Cont->LVCont->count(), 2);
  EXPECT_EQ(Cont->Selected(), Cont->Item(0));

  // A cancelled save dialog writes nothing and keeps the captions.
  Cont->MIContSaveClick();
  Cont->MIContSaveAllClick();
  EXPECT_EQ(Dialogs, 2);
  EXPECT_EQ(Captions()[0].substr(Captions()[0].find('\t')), "\tNot saved");
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);  // Temp alone
  EXPECT_EQ(Window->statusBar()->currentMessage(), "");
}

TEST_F(ContainerTest, NothingSelectedDoesNothing) {
  ASSERT_TRUE(AddScan());
  Cont->LVCont->clearSelection();
  Cont->LVContContextPopup(QPoint(5, 5));
  EXPECT_FALSE(Cont->PMCont->isVisible());
  Cont->MIContDeleteClick();
  Cont->MIContSaveClick();
  Cont->LVContDblClick();
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(Dialogs, 0);
  EXPECT_EQ(Cont->LVCont->count(), 1);

  Select(0);
  Cont->LVContContextPopup(QPoint(5, 5));
  EXPECT_TRUE(Cont->PMCont->isVisible());
  Cont->PMCont->close();
}

TEST_F(ContainerTest, SaveOneItemAsChannelFiles) {
  ASSERT_TRUE(AddScan());
  Select(0);
  Choice = TSaveChoice{Path("s1.spm"), 2};
  Cont->MIContSaveClick();
  EXPECT_TRUE(Boxes.empty());
  const TContInfoItem& info = *Cont->Item(0)->Info();
  for (int slot = 0; slot < 3; ++slot) {
    const std::string copy = Path("s1.spm_" + info.channels[slot] + ".spm");
    ASSERT_TRUE(fs::exists(copy)) << copy;
    EXPECT_EQ(ReadAll(copy), ReadAll(info.files[slot]));
  }
  EXPECT_EQ(Cont->Item(0)->Caption(), "1. 2.0" + kMicro + "m x 0.5" + kMicro + "m\ts1.spm");

  // Saved again to the same name: the copies are not replaced, the failure is
  // told, and the caption keeps the last save that did succeed.
  ASSERT_TRUE(AddScan(8, 8, 100));
  Select(1);
  Cont->MIContSaveClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].caption, "Tarnwell");
  EXPECT_EQ(Boxes[0].icon, platform::BoxIcon::Error);
  EXPECT_NE(Boxes[0].text.find("File already exists: " + Path("s1.spm_Topography.spm")), std::string::npos);
  EXPECT_EQ(ReadAll(Path("s1.spm_Topography.spm")), ReadAll(info.files[0]));
  EXPECT_EQ(Cont->Item(1)->Caption().substr(Cont->Item(1)->Caption().find('\t')), "\tNot saved");
}

TEST_F(ContainerTest, SaveOneItemAsOneFileAsksAboutThatFile) {
  ASSERT_TRUE(AddScan());
  Select(0);
  Choice = TSaveChoice{Path("one.spm"), 1};
  Cont->MIContSaveClick();
  EXPECT_TRUE(Boxes.empty());
  const std::string first = ReadAll(Path("one.spm"));
  EXPECT_GT(first.size(), 224u + 3 * 336u);

  ASSERT_TRUE(AddScan(6, 6, 50));
  Select(1);
  Answers = {platform::IDNO};
  Cont->MIContSaveClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "one.spm already exists.\nDo you want to replace it?");
  EXPECT_EQ(Boxes[0].buttons, platform::BoxButtons::YesNo);
  EXPECT_EQ(ReadAll(Path("one.spm")), first);
  EXPECT_EQ(Cont->Item(1)->Caption().substr(Cont->Item(1)->Caption().find('\t')), "\tNot saved");

  Answers = {platform::IDYES};
  Cont->MIContSaveClick();
  EXPECT_NE(ReadAll(Path("one.spm")), first);
  EXPECT_EQ(Cont->Item(1)->Caption().substr(Cont->Item(1)->Caption().find('\t')), "\tone.spm");
}

TEST_F(ContainerTest, FailedSaveKeepsEarlierFileAndNotSaved) {
  ASSERT_TRUE(AddScan(64, 64, 10));
  Select(0);
  std::ofstream(Path("keep.spm")) << "earlier";
  Choice = TSaveChoice{Path("keep.spm"), 1};
  Answers = {platform::IDYES};
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  Cont->MIContSaveClick();
  // Per-channel copies of 8 KB channels fail the same way.
  Choice = TSaveChoice{Path("part.spm"), 2};
  Cont->MIContSaveClick();
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_EQ(ReadAll(Path("keep.spm")), "earlier");
  EXPECT_FALSE(fs::exists(Path("part.spm_Topography.spm")));
  EXPECT_EQ(Cont->Item(0)->Caption().substr(Cont->Item(0)->Caption().find('\t')), "\tNot saved");
  ASSERT_EQ(Boxes.size(), 3u);  // the question, then one report per save
  EXPECT_EQ(Boxes[1].text, "Couldn't save " + Path("keep.spm"));
  EXPECT_EQ(Boxes[1].icon, platform::BoxIcon::Error);
  EXPECT_NE(Boxes[2].text.find("Couldn't save " + Path("part.spm_Topography.spm")), std::string::npos);
}

TEST_F(ContainerTest, SaveAllNumbersEachItemAndShowsProgress) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddScan(8, 8, 100));
  Choice = TSaveChoice{Path("s.spm"), 2};
  Cont->MIContSaveAllClick();
  EXPECT_TRUE(Boxes.empty());
  for (int p = 0; p < 3; ++p) {
    for (const char* channel : {"Topography", "Deflection", "Torsion"}) {
      const std::string copy = Path("s" + std::to_string(p) + "_" + channel + ".spm");
      EXPECT_TRUE(fs::exists(copy)) << copy;
    }
    EXPECT_EQ(Captions()[p].substr(Captions()[p].find('\t')), "\ts" + std::to_string(p) + ".spm");
  }
  EXPECT_EQ(ReadAll(Path("s1_Deflection.spm")), ReadAll(Cont->Item(1)->Info()->files[1]));
  // Slots 0, 1, 2 of each of three items, then the bar is emptied.
  EXPECT_EQ(Status, (std::vector<std::string>{"0", "4", "8", "33", "37", "41", "66", "70", "75", ""}));
  EXPECT_EQ(Window->statusBar()->currentMessage(), "");
}

// Save all again to the same name finds every copy there: its one box names
// a few and counts the others, so that it fits the screen however many
// results the container holds.
TEST_F(ContainerTest, SaveAllTellsManyFailuresInABoxThatFits) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(AddScan(8, 8, 100));
  Choice = TSaveChoice{Path("s.spm"), 2};
  Cont->MIContSaveAllClick();
  ASSERT_TRUE(Boxes.empty());
  Cont->MIContSaveAllClick();
  ASSERT_EQ(Boxes.size(), 1u);
  // Eight of the twelve copies are named, in the order they were tried.
  std::string named;
  const char* channel[] = {"Topography", "Deflection", "Torsion"};
  for (int copy = 0; copy < 8; ++copy)
    named += "File already exists: " + Path("s" + std::to_string(copy / 3) + "_" + channel[copy % 3] + ".spm") + "\n";
  EXPECT_EQ(Boxes[0].text, named + "and 4 more");
}

TEST_F(ContainerTest, SaveAllAsOneFileEachAsksAboutTheNumberedFile) {
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(AddScan(8, 8, 100));
  std::ofstream(Path("s.spm")) << "chosen";
  std::ofstream(Path("s1.spm")) << "earlier";
  Choice = TSaveChoice{Path("s.spm"), 1};
  Answers = {platform::IDNO};
  Cont->MIContSaveAllClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "s1.spm already exists.\nDo you want to replace it?");
  EXPECT_EQ(ReadAll(Path("s.spm")), "chosen");
  EXPECT_EQ(ReadAll(Path("s1.spm")), "earlier");
  EXPECT_GT(fs::file_size(Path("s0.spm")), 224u);
  EXPECT_EQ(Captions()[0].substr(Captions()[0].find('\t')), "\ts0.spm");
  EXPECT_EQ(Captions()[1].substr(Captions()[1].find('\t')), "\tNot saved");

  // The multi-channel file holds every channel of the item.
  std::vector<std::string> problems;
  std::unique_ptr<TAFMData> item = Cont->LoadItem(*Cont->Item(0)->Info(), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(item->Count(), 3);
  EXPECT_EQ(item->Width, 8);
}

// Save all reads each item into the memory of the items before, whatever
// their sizes: the pages it touches afresh are one item's of each size, not
// one item's for each item, and at rest the program holds what it held
// before. An item opened after another was closed takes its memory too. The
// items, an overview and its zoom in turns, come from two data sets that
// stay, as scan viewers' do while they are open.
TEST_F(ContainerTest, SaveAllAndReopeningTakeTheMemoryOfItemsOfOtherSizesAndGiveItBack) {
  constexpr int kItems = 8;
  const std::vector<std::string> names = {"Topography",     "Deflection",     "Torsion",
                                          "Topography(bw)", "Deflection(bw)", "Torsion(bw)"};
  std::unique_ptr<TAFMData> scans[2] = {Scan(256, 256, 10, names), Scan(512, 512, 10, names)};
  for (int p = 0; p < kItems; ++p) {
    TAFMData& scan = *scans[p % 2];
    for (int k = 0; k < scan.Count(); ++k) {
      TChannelLock lock(*scan.Channel(k));
      for (std::size_t i = 0; i < scan.Channel(k)->PointCount(); ++i)
        scan.Channel(k)->Values()[i] = static_cast<int32_t>((i * 7919 + p * 31 + k) % 50000);
    }
    ASSERT_TRUE(Cont->AddScanItem(scan, nullptr));
  }
  auto faults = [] {
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  // Asked over and over while the memory goes back, so read without taking
  // any memory itself.
  auto residentPages = [] {
    char text[128] = {};
    const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t got = statm >= 0 ? ::read(statm, text, sizeof text - 1) : -1;
    if (statm >= 0) ::close(statm);
    long size = 0, resident = 0;
    return got > 0 && std::sscanf(text, "%ld %ld", &size, &resident) == 2 ? resident : -1;
  };
  auto pagesOf = [&](int points) {
    return static_cast<long>(names.size()) * points * points * 4 / sysconf(_SC_PAGESIZE);
  };
  const long bothPages = pagesOf(256) + pagesOf(512);
  Choice = TSaveChoice{Path("s.spm"), 1};

  const long restBefore = residentPages();
  long faultsBefore = faults();
  Cont->MIContSaveAllClick();
  const long touched = faults() - faultsBefore;
  EXPECT_TRUE(Boxes.empty());
  ASSERT_TRUE(fs::exists(Path("s" + std::to_string(kItems - 1) + ".spm")));
  EXPECT_LT(touched, bothPages * 3 / 2) << "an item of each size is " << bothPages << " pages";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (residentPages() - restBefore >= pagesOf(256) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(residentPages() - restBefore, pagesOf(256)) << "an item of 512 x 512 is " << pagesOf(512) << " pages";

  // Each item as it was added: the file keeps the values below their largest
  // one's offset above 32767.
  auto added = [](int p, int k, int points) {
    std::vector<int32_t> values(static_cast<std::size_t>(points) * points);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>((i * 7919 + p * 31 + k) % 50000);
    const int32_t offset = std::max(*std::max_element(values.begin(), values.end()) - 32767, 0);
    for (int32_t& value : values) value -= offset;
    return values;
  };
  // The first item of each size opened after the rest touches fresh pages;
  // those after them take the memory of the ones closed before.
  long reopenTouched = 0;
  for (int p = 5; p >= 0; --p) {
    std::vector<std::string> problems;
    faultsBefore = faults();
    std::unique_ptr<TAFMData> opened = Cont->LoadItem(*Cont->Item(p)->Info(), problems);
    if (p < 4) reopenTouched += faults() - faultsBefore;
    ASSERT_EQ(opened->Count(), 6);
    const int points = p % 2 == 0 ? 256 : 512;
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(opened->Channel(k)->Width(), points);
      EXPECT_EQ(ValuesOf(*opened->Channel(k)), added(p, k, points)) << p << " " << k;
    }
  }
  EXPECT_LT(reopenTouched, pagesOf(256)) << "an item of 256 x 256 is " << pagesOf(256) << " pages";
}

// Whatever the items before it held (other sizes, values that need halving,
// other channels, a slot whose file is gone), every file Save all writes is
// the one a single item read afresh gives.
TEST_F(ContainerTest, SaveAllWritesWhatEachItemAloneWrites) {
  auto big = Scan(20, 10, 100);
  {
    TChannelLock lock(*big->Channel(1));
    for (std::size_t k = 0; k < big->Channel(1)->PointCount(); ++k)
      big->Channel(1)->Values()[k] = 40000 - static_cast<int32_t>(k * 7);
  }
  ASSERT_TRUE(Cont->AddScanItem(*big, nullptr));
  ASSERT_TRUE(AddScan(20, 10, 50));
  ASSERT_TRUE(AddScan(8, 6, 100));
  auto afd = Scan(16, 8, 1, {"Amplitude", "Phase"});
  ASSERT_TRUE(Cont->AddAFDItem(*afd, nullptr));
  ASSERT_TRUE(AddScan(20, 10, 25));
  ASSERT_TRUE(AddScan(20, 10, 75));
  fs::remove(Cont->Item(4)->Info()->files[1]);

  const int count = Cont->LVCont->count();
  std::vector<std::string> expected;
  for (int p = 0; p < count; ++p) {
    std::vector<std::string> problems;
    const std::string alone = Path("alone" + std::to_string(p) + ".spm");
    ASSERT_TRUE(Cont->LoadItem(*Cont->Item(p)->Info(), problems)->SaveToFile(alone));
    expected.push_back(ReadAll(alone));
  }
  Choice = TSaveChoice{Path("s.spm"), 1};
  Cont->MIContSaveAllClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "Temporary file not found: " + Cont->Item(4)->Info()->files[1]);
  for (int p = 0; p < count; ++p)
    EXPECT_EQ(ReadAll(Path("s" + std::to_string(p) + ".spm")), expected[static_cast<std::size_t>(p)]) << p;
}

TEST_F(ContainerTest, AFDItemsAreNotReopenedAndKeepTheirCaption) {
  auto data = Scan(16, 8, 1, {"Amplitude", "Phase"});
  auto picture = Picture(0x00FF00);
  ASSERT_TRUE(Cont->AddAFDItem(*data, picture.get()));
  EXPECT_EQ(Cont->Item(0)->Caption(), "AFD");
  EXPECT_EQ(Cont->Item(0)->Info()->channels[1], "Phase");

  // Even with its files gone a double click says nothing: AFD items never open.
  fs::remove(Cont->Item(0)->Info()->files[0]);
  Select(0);
  Cont->LVContDblClick();
  Cont->MIShowItemClick();
  EXPECT_TRUE(Boxes.empty());

  Choice = TSaveChoice{Path("afd.spm"), 2};
  Cont->MIContSaveClick();
  EXPECT_EQ(Cont->Item(0)->Caption(), "AFD");
  EXPECT_TRUE(fs::exists(Path("afd.spm_Phase.spm")));
}

TEST_F(ContainerTest, ReopenReportsMissingTemporaryFiles) {
  ASSERT_TRUE(AddScan(12, 6, 100));
  Select(0);
  const TContInfoItem& info = *Cont->Item(0)->Info();
  std::vector<std::string> problems;
  std::unique_ptr<TAFMData> whole = Cont->LoadItem(info, problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(whole->Count(), 3);
  EXPECT_EQ(whole->Width, 12);
  EXPECT_EQ(whole->Height, 6);
  EXPECT_EQ(whole->Channel(1)->Name, "Deflection");
  EXPECT_EQ(whole->Channel(1)->Index, 1);

  fs::remove(info.files[1]);
  std::ofstream(info.files[2]) << "not a channel";
  Cont->LVContDblClick();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text, "Temporary file not found: " + info.files[1] + "\nCouldn't read " + info.files[2]);
  EXPECT_EQ(Boxes[0].icon, platform::BoxIcon::Warning);
  problems.clear();
  EXPECT_EQ(Cont->LoadItem(info, problems)->Count(), 1);
}

// A result that cannot go wholly into the container is said, every time: its
// window is then all that holds it. What did reach the disk stays an item.
TEST_F(ContainerTest, AResultNotWhollyKeptIsSaid) {
  const std::string folder = Cont->TempDir;
  // The temporary folder could not be made at start.
  Cont->TempDir.clear();
  EXPECT_FALSE(AddScan());
  auto afd = Scan(4, 4, 10);
  EXPECT_FALSE(Cont->AddAFDItem(*afd, nullptr));
  EXPECT_EQ(Cont->LVCont->count(), 0);
  const std::string noFolder = "Couldn't put the result into the container: it has no temporary folder.";
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].text, noFolder);
  EXPECT_EQ(Boxes[1].text, noFolder);

  // A full disk: no channel file fits.
  Cont->TempDir = folder;
  Boxes.clear();
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 600;
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool kept = AddScan();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(kept);
  ASSERT_EQ(Cont->LVCont->count(), 1);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].text.rfind("Couldn't save " + Cont->Item(0)->Info()->files[0], 0), 0u) << Boxes[0].text;

  // And a result that is wholly kept says nothing.
  Boxes.clear();
  EXPECT_TRUE(AddScan());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(ContainerTest, UnusedContainerAddsNothing) {
  QMainWindow window;
  window.setCentralWidget(new QMdiArea);
  auto* off = new TResultContainer(&window);
  off->UseContainer = false;
  off->TempDir = Path("Off/");
  EXPECT_TRUE(off->CreateTempDir());
  EXPECT_FALSE(fs::exists(Path("Off")));
  auto data = Scan(4, 4, 10);
  EXPECT_FALSE(off->AddScanItem(*data, nullptr));
  EXPECT_FALSE(off->AddAFDItem(*data, nullptr));
  off->SetPanelVisible(true);
  EXPECT_EQ(off->LVCont->count(), 0);
  EXPECT_EQ(off->ILCont->Count(), 0);
  EXPECT_FALSE(fs::exists(Path("Off")));
}

TEST_F(ContainerTest, ExitEmptiesOnlyItsOwnFolderOfItsOwnFiles) {
  // A second program instance, with a temporary folder of its own.
  QMainWindow other;
  other.setCentralWidget(new QMdiArea);
  TResultContainer* second = MakeContainer(other, "Temp2/");
  ASSERT_TRUE(AddScan());
  auto data = Scan(4, 4, 10);
  ASSERT_TRUE(second->AddScanItem(*data, nullptr));
  const std::string secondFile = second->Item(0)->Info()->files[0];

  // Leftovers of every kind the exit must remove, and one it must not.
  std::ofstream(Cont->TempDir + ".hidden.$$$") << "x";
  std::ofstream(Cont->TempDir + "readonly.$$$") << "x";
  fs::permissions(Cont->TempDir + "readonly.$$$", fs::perms::owner_read);
  Cont->Shutdown();
  EXPECT_FALSE(fs::exists(Cont->TempDir));
  EXPECT_EQ(Cont->LVCont->count(), 0);

  TSPMData back(secondFile, 0, "Topography");
  EXPECT_EQ(ValuesOf(back), ValuesOf(*data->Channel(0)));

  std::ofstream(second->TempDir + "notes.txt") << "x";
  second->Shutdown();
  EXPECT_EQ(fs::exists(secondFile), false);
  EXPECT_TRUE(fs::exists(second->TempDir + "notes.txt"));
}

TEST_F(ContainerTest, PanelAndSplitterShowTogether) {
  Window->show();
  EXPECT_FALSE(Cont->PanelVisible());
  EXPECT_FALSE(Cont->Splitter->isVisible());
  Cont->SetPanelVisible(true);
  EXPECT_TRUE(Cont->PanelCont->isVisible());
  EXPECT_TRUE(Cont->Splitter->isVisible());
  EXPECT_EQ(Cont->PanelHeight(), 96);
  EXPECT_LT(Cont->Splitter->geometry().bottom(), Cont->PanelCont->geometry().top());
  EXPECT_EQ(Cont->Splitter->cursor().shape(), Qt::SizeVerCursor);
  Cont->SetPanelVisible(false);
  EXPECT_FALSE(Cont->Splitter->isVisible());
  EXPECT_EQ(Window->findChild<QListWidget*>("LVCont"), Cont->LVCont);
  EXPECT_NE(Window->findChild<QObject*>("ILCont"), nullptr);
  EXPECT_NE(Window->findChild<QAction*>("MIContSaveAll"), nullptr);
}

TEST_F(ContainerTest, SplitterResizesThePanelWithoutSnappingItAway) {
  Window->show();
  Cont->SetPanelVisible(true);
  auto drag = [&](int fromY, int toY) {
    const QPointF local(5, 1);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, QPointF(5, fromY), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Cont->Splitter, &press);
    QMouseEvent move(QEvent::MouseMove, local, local, QPointF(5, toY), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Cont->Splitter, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, QPointF(5, toY), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(Cont->Splitter, &release);
  };
  drag(300, 260);
  EXPECT_EQ(Cont->PanelHeight(), 136);
  drag(300, 1000);
  EXPECT_EQ(Cont->PanelHeight(), TContSplitter::kMinSize);
  EXPECT_TRUE(Cont->PanelVisible());
  // Dragged far up, the client area above keeps its minimum too.
  drag(300, -1000);
  EXPECT_EQ(Cont->PanelHeight(), Cont->Splitter->parentWidget()->height() - Cont->Splitter->height() -
                                     TContSplitter::kMinSize);
}
