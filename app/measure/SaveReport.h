#pragma once
// What a viewer says when its save could not write every file: one error box
// naming each file that failed, so that the operator does not take an older
// file of that name, or none, for the result. And what it says when its
// worker was ended by an error rather than by the end of its run.
#include <string>
#include <vector>

namespace platform {
class Thread;
}

// Nothing when `failed` is empty; otherwise one line "Couldn't save <file>"
// per file, in one box.
void ReportFailedSaves(const std::vector<std::string>& failed);

// A worker ended by an exception: its text in the standard error box. True
// when it was so ended; its run then counts as failed (nothing reported as
// done, nothing kept).
bool ReportWorkerError(const platform::Thread* worker);
