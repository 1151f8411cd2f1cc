#pragma once
// State of the loaded library, shared by every object in it.
#include <cstdint>
#include <string>

class TBulknDLL;
class TBasicCommand;
class TLog;

extern TBulknDLL BulkDll;
extern TBasicCommand BasicCommand;
// Held for a trace build; nothing writes to it.
extern TLog ScanLog;

// Where every object reads kelvo.ini: the bare name until a connection is
// made, then the file beside the host executable.
std::string SettingsPath();
void SetSettingsPath(const std::string& path);

// One register of the controller through the command layer. A read on a
// closed link (or a failed one) gives 0.
bool WriteRegister(uint8_t port, uint16_t value);
uint16_t ReadRegister(uint8_t port);

// A device object going away: no connection may keep pointing at it.
void ForgetKeptObject(const void* object);
