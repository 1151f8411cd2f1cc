/*
 * Lists the two SPM filters and turns a chosen one into file names; filters count from 1, and an
 * empty channel list gives no files.
 */
#include "app/measure/SpmSaveDialog.h"

#include "app/data/SpmFiles.h"

std::vector<platform::qt::SaveFilter> SpmSaveFilters() {
  return {{"SPM files 2001 (*.spm)", "*.spm", "spm"}, {"SPM files (*.spm)", "*.spm", "spm"}};
}

std::vector<std::string> SpmSaveTargets(const std::string& name, int filter, const std::vector<std::string>& channels) {
  if (filter == 1) return {name};
  std::vector<std::string> files;
  for (const std::string& channel : channels) files.push_back(tarndata::PerChannelFileName(name, channel));
  return files;
}
