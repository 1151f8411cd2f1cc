#pragma once
// The channels each operating mode measures, in the order of the mode's
// channel list: index 0 is always the topography. Every viewer, file and
// calibration lookup names and labels its channels from these tables.
#include <string>

#include "device/KelvoInterfaces.h"

// 0 for a mode the program does not know.
int ChannelCount(int mode);
// "Unknown" outside the mode's channels.
std::string ChannelName(int mode, int index);
// UTF-8; the degree sign of the phases is one byte (0xB0) once written in
// Windows-1251. Empty outside the mode's channels.
std::string ChannelUnit(int mode, int index);
