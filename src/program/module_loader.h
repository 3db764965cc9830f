// Finds and loads one of the program's modules (shared objects loaded only
// when a run needs them, so that other runs do not map their libraries).
#pragma once
#include <string>

namespace sq {

// Loads `file` from the program's private library folder (`installedDir`,
// relative to the program's own folder) or from beside the program in its
// build tree, and keeps it loaded for the rest of the run. Null, with `why`
// set, when it cannot be had.
void* loadProgramModule(const std::string& installedDir, const std::string& file, std::string& why);

}  // namespace sq
