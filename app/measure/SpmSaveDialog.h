#pragma once
// What the save dialogs of scan data offer, shared by the scan and AFD
// viewers and the result container: filter 1 ("SPM files 2001") writes one
// multi-channel file under the chosen name, filter 2 ("SPM files") one
// per-channel file for each channel, named from it. Both give a name typed
// without extension ".spm".
#include <string>
#include <vector>

#include "platform/qt/SaveDialog.h"

std::vector<platform::qt::SaveFilter> SpmSaveFilters();

// The files a save under `name` with `filter` writes: `name` itself, or the
// per-channel file of each channel named in `channels`.
std::vector<std::string> SpmSaveTargets(const std::string& name, int filter, const std::vector<std::string>& channels);
