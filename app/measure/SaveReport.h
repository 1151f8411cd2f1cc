#pragma once
// What a viewer says when its save could not write every file: one error box
// naming each file that failed, so that the operator does not take an older
// file of that name, or none, for the result.
#include <string>
#include <vector>

// Nothing when `failed` is empty; otherwise one line "Couldn't save <file>"
// per file, a few of many and how many more, in one box, and then `note`
// when there is one.
void ReportFailedSaves(const std::vector<std::string>& failed, const std::string& note = {});
