// The documents named on the command line: every argument that is no option is opened as a
// document, in order. "/sms" and "zfw_" followed by a number end the list; "-psn_" process
// numbers and any other argument beginning with "-" are skipped.
//
// Relative names are taken from the folder the program was started in.
#pragma once

#include <string>
#include <vector>

namespace zub {

// The folder relative names start from: the working folder when the program started.
void cmdline_set_workfolder(const std::string& folder);
const std::string& cmdline_workfolder();

// Opens the documents the arguments name (the arguments after the program's own name).
void processCommandLine(const std::vector<std::string>& args);

// The arguments joined with single blanks.
std::string cmdline_join(const std::vector<std::string>& args);

}  // namespace zub
