#pragma once
// The command console as the service program builds it: a normal window on
// the program's own command layer, whose failures show that layer's error
// text, with a working scan start and a Download tab that loads a
// controller program from an Intel HEX file.
#include <QString>

#include "app/control/Commands.h"
#include "tools/service/ServiceLink.h"

class QPlainTextEdit;

namespace pindrel {

// The console is written against the device library's command interface;
// the service program's command layer is a plain class, reached through this.
class TServiceCommandPort final : public IBasicCommand {
 public:
  explicit TServiceCommandPort(TBasicCommand& command) : Link(command) {}
  bool Open() override { return Link.Open(); }
  void Close() override { Link.Close(); }
  bool GetInfo(uint16_t index, uint16_t count, uint8_t* out) override { return Link.GetInfo(index, count, out); }
  bool WriteSeveralPorts(int32_t count, const uint8_t* ports, const uint16_t* values) override {
    return Link.WriteSeveralPorts(count, ports, values);
  }
  bool WritePort(uint8_t port, uint16_t value) override { return Link.WritePort(port, value); }
  bool ReadSeveralPorts(int32_t count, const uint8_t* ports, uint16_t* values) override {
    return Link.ReadSeveralPorts(count, ports, values);
  }
  bool ReadPort(uint8_t port, uint16_t* value) override { return Link.ReadPort(port, value); }
  bool WriteMemory(uint16_t address, uint16_t count, const void* source) override {
    return Link.WriteMemory(address, count, source);
  }
  bool ReadMemory(uint16_t address, uint16_t count, void* destination) override {
    return Link.ReadMemory(address, count, destination);
  }
  bool AutoMove(uint8_t on, uint16_t criterion) override { return Link.AutoMove(on, criterion); }
  bool GetDeviceInfo(uint16_t count, uint8_t* out) override { return Link.GetDeviceInfo(count, out); }
  bool GetManufacturerInfo(uint16_t count, uint8_t* out) override { return Link.GetManufacturerInfo(count, out); }
  bool GetDeviceVersion(uint16_t count, uint8_t* out) override { return Link.GetDeviceVersion(count, out); }
  bool ReadStatus(uint8_t* buffer) override { return Link.ReadStatus(buffer); }

 private:
  TBasicCommand& Link;
};

// Everything but the command layer, which the console sets from its port.
TCommandsSetup ServiceConsoleSetup(TBasicCommand& command);

class TFServiceCommands : public TFCommands {
  Q_OBJECT

 public:
  explicit TFServiceCommands(TBasicCommand& command, QWidget* parent = nullptr);
  // The workers call through Port: they end before it goes.
  ~TFServiceCommands() override;

  void BBStartScanClick() override;
  void BBLoadFileClick();
  void BBPreapareClick();
  void BBDownloadCodeClick();
  // The lines of `path` replace the memo's; false when it cannot be read.
  bool LoadFile(const QString& path);

 private:
  void ShowError();

  TBasicCommand& Link;
  TServiceCommandPort Port{Link};
  QPlainTextEdit* MDownloadCode = nullptr;
};

}  // namespace pindrel
