#pragma once
// Exports of the simulated controller for tests. The programs of the suite
// never call them. Every function is safe to call from any thread; all of
// them do nothing (or fail) when bulk.ini chose another backend.
#include <cstdint>

#include "sim/BulkEntries.h"

extern "C" {
// Back to the power-on state with the settings of `settingsPath` (null:
// bulk.ini beside the executable) and the register numbers of kelvo.ini
// beside the executable: memory cleared, link closed, device connected,
// faults and packet log cleared, clock at the settings' time scale.
BULK_API int32_t SimReset(const char* settingsPath);

BULK_API int32_t SimPeekMemory(uint32_t address, void* buffer, uint32_t length);
BULK_API int32_t SimPokeMemory(uint32_t address, const void* buffer, uint32_t length);
// A register read or write as the controller performs it for a command.
BULK_API uint32_t SimPeekRegister(uint32_t port);
BULK_API int32_t SimPokeRegister(uint32_t port, uint32_t value);

// Packets that reached the command interpreter, oldest first (the last 4096),
// with the response code each was given.
BULK_API uint32_t SimPacketLogCount(void);
BULK_API int32_t SimPacketLogEntry(uint32_t index, void* buffer, uint32_t length, uint32_t* size,
                                   uint32_t* responseCode);
BULK_API void SimClearPacketLog(void);

// Faults. "The n-th" counts from the next one (n = 1); 0 disarms.
BULK_API void SimDisconnect(void);               // unplugged now: every call fails
BULK_API void SimDisconnectAtCall(uint32_t n);   // the n-th entry call fails and unplugs
BULK_API void SimReconnect(void);                // plugged in again, closed
BULK_API void SimSetStall(int32_t on);           // transfers wait out their time-out and fail
BULK_API void SimFailPacket(uint32_t n, uint32_t responseCode);  // the n-th command packet's answer
BULK_API void SimShortRead(uint32_t n);          // the n-th read delivers one byte less

// Real milliseconds per simulated one; 0: everything completes at once.
BULK_API void SimSetTimeScale(double scale);
BULK_API double SimGetTimeScale(void);
// A manual clock stands still until SimAdvanceTime moves it.
BULK_API void SimSetManualClock(int32_t on);
BULK_API void SimAdvanceTime(double milliseconds);
}

namespace bulk {
using SimResetProc = int32_t (*)(const char*);
using SimPeekMemoryProc = int32_t (*)(uint32_t, void*, uint32_t);
using SimPokeMemoryProc = int32_t (*)(uint32_t, const void*, uint32_t);
using SimPeekRegisterProc = uint32_t (*)(uint32_t);
using SimPokeRegisterProc = int32_t (*)(uint32_t, uint32_t);
using SimPacketLogCountProc = uint32_t (*)();
using SimPacketLogEntryProc = int32_t (*)(uint32_t, void*, uint32_t, uint32_t*, uint32_t*);
using SimVoidProc = void (*)();
using SimCountProc = void (*)(uint32_t);
using SimFlagProc = void (*)(int32_t);
using SimFailPacketProc = void (*)(uint32_t, uint32_t);
using SimSetTimeScaleProc = void (*)(double);
using SimGetTimeScaleProc = double (*)();
using SimAdvanceTimeProc = void (*)(double);
}  // namespace bulk
