#include "tools/service/ServiceCommands.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/Codepage.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "tools/service/HexFile.h"
#include "tools/service/OldControls.h"

namespace pindrel {

namespace {
void Inform(const std::string& text) {
  platform::MessageBox(nullptr, text, "Information", platform::BoxIcon::Information);
}
}  // namespace

TCommandsSetup ServiceConsoleSetup(TBasicCommand& command) {
  TCommandsSetup setup;
  setup.ReportFailure = [&command] { Inform(command.ErrorText()); };
  setup.LastError = [&command] { return command.ErrorText(); };
  setup.Trace = [&command](const std::string& line) { command.Trace(line); };
  setup.GetPacketSizes = [&command](uint16_t* first, uint16_t* out, uint16_t* in) {
    return command.GetPacketSizes(first, out, in, nullptr);
  };
  setup.MakeEdit = [](QWidget* parent) -> KvC::TKvEdit* { return new TKvEdit(parent); };
  setup.ToolWindow = false;
  return setup;
}

TFServiceCommands::TFServiceCommands(TBasicCommand& command, QWidget* parent)
    : TFCommands(ServiceConsoleSetup(command), parent), Link(command) {
  SetCommand(&Port);
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* name, const char* caption, void (TFServiceCommands::*handler)()) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    buttons->addWidget(b);
  };
  button("BBLoadFile", "Load file", &TFServiceCommands::BBLoadFileClick);
  button("BBPreapare", "Preapare", &TFServiceCommands::BBPreapareClick);
  button("BBDownloadCode", "Download code", &TFServiceCommands::BBDownloadCodeClick);
  buttons->addStretch(1);
  v->addLayout(buttons);
  MDownloadCode = new QPlainTextEdit(page);
  MDownloadCode->setObjectName(QStringLiteral("MDownloadCode"));
  MDownloadCode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  MDownloadCode->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MDownloadCode->setLineWrapMode(QPlainTextEdit::NoWrap);
  v->addWidget(MDownloadCode);
  PageControl()->addTab(page, QStringLiteral("Download"));
  resize(900, 460);
}

TFServiceCommands::~TFServiceCommands() { StopWorkers(); }

void TFServiceCommands::ShowError() { Inform(Link.ErrorText()); }

void TFServiceCommands::BBStartScanClick() {
  const auto direction = static_cast<uint8_t>(findChild<QComboBox*>("SBScanDirection")->currentIndex() + 1);
  const int count = findChild<KvC::TKvEdit*>("EDNumPointsScan")->GetValueInt();
  // The packet carries 16 bits; a larger count must not start a scan of
  // what is left of it.
  if (count < 0 || count > 65535) {
    Inform(kParameterErrorText);
    return;
  }
  const auto points = static_cast<uint16_t>(count);
  const auto lift = static_cast<uint8_t>(findChild<QComboBox*>("CBLIFT")->currentIndex());
  const auto mode = static_cast<uint8_t>(findChild<QComboBox*>("CBModeAFM")->currentIndex());
  bool mayHaveRun = false;
  if (!Link.StartScan(direction, points, lift, mode, &mayHaveRun))
    Inform(Link.ErrorText() + (mayHaveRun ? "\nThe command was sent: the scan may have started."
                                          : "\nThe scan was not started."));
}

void TFServiceCommands::BBLoadFileClick() {
  const QString path =
      QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Hex file (*.hex)"));
  if (!path.isEmpty()) LoadFile(path);
}

bool TFServiceCommands::LoadFile(const QString& path) {
  const auto refuse = [](const std::string& text) {
    platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
    return false;
  };
  const std::string name = QFileInfo(path).fileName().toStdString();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return refuse("File \"" + name + "\" cannot be read: " + file.errorString().toStdString());
  // Anything far beyond a 64 KiB program is refused before it is read: the
  // memo would hold the window and gigabytes for minutes. A file that does
  // not tell its size is read no further than the limit.
  const auto tooLarge = [&](const std::string& holds, size_t most, const char* unit) {
    return refuse("File \"" + name + "\" is not loaded: it holds " + holds + " " + unit +
                  ", while a HEX file of a 64 KiB controller program holds at most " + std::to_string(most) + " " +
                  unit + ".");
  };
  const QByteArray bytes = file.read(static_cast<qint64>(kMaxHexFileSize) + 1);
  if (bytes.size() > static_cast<qsizetype>(kMaxHexFileSize)) {
    const qint64 size = file.size();
    return tooLarge(size > bytes.size() ? std::to_string(size) : "more than " + std::to_string(kMaxHexFileSize),
                    kMaxHexFileSize, "bytes");
  }
  std::string_view content(bytes.constData(), static_cast<size_t>(bytes.size()));
  // A file saved as UTF-8 with its mark must not show the mark as three
  // Cyrillic letters in front of its first record. Its one mark is stripped
  // here and the memo holds none, so the reader, which strips one from
  // pasted text, strips nothing more; a second mark is refused, as the
  // reader refuses it in pasted text.
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  QString text;
  if (content.substr(0, mark.size()) == mark) {
    content.remove_prefix(mark.size());
    // QString's UTF-8 decoding would drop that mark without a word.
    if (content.substr(0, mark.size()) == mark) return refuse(HexErrorText({false, "not a record", 1, {}}));
    text = QString::fromUtf8(content.data(), static_cast<qsizetype>(content.size()));
  } else {
    text = QString::fromStdString(platform::Cp1251ToUtf8(content));
  }
  // Lines as the memo holds them: no line end of their own, and none after
  // the last.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const auto lines = static_cast<size_t>(text.count(QLatin1Char('\n'))) + 1;
  if (lines > kMaxHexFileLines) return tooLarge(std::to_string(lines), kMaxHexFileLines, "lines");
  MDownloadCode->setPlainText(text);
  return true;
}

void TFServiceCommands::BBPreapareClick() {
  if (Link.Download(kDownloadPrepare)) {
    Link.Close();
  } else {
    ShowError();
  }
}

void TFServiceCommands::BBDownloadCodeClick() {
  Link.Open();
  // The whole file is checked before the first byte goes out: a broken or
  // foreign file must never become the controller's code.
  const THexImage image = ParseIntelHex(MDownloadCode->toPlainText().toStdString());
  if (!image.Ok) {
    Inform(HexErrorText(image));
    return;
  }
  for (const THexRecord& record : image.Records) {
    if (!Link.WriteMemory(record.Address, static_cast<uint16_t>(record.Data.size()), record.Data.data())) {
      // The records before this one are in the controller's memory: the
      // operator must know the download is incomplete and nothing runs.
      Inform(Link.ErrorText() + "\nThe download stopped at line " + std::to_string(record.Line) + " (address " +
             platform::IntToHex(record.Address, 4) + "): the program was not started.");
      return;
    }
  }
  bool mayHaveRun = false;
  if (Link.Download(kDownloadRun, &mayHaveRun)) {
    Inform("Код загружен!");
  } else {
    // Whether the start went out decides what the operator may assume
    // about the controller now.
    Inform(Link.ErrorText() + (mayHaveRun ? "\nThe code is loaded and the start command was sent: the program "
                                            "may have started."
                                          : "\nThe code is loaded, but the program was not started."));
  }
}

}  // namespace pindrel
