// The user's standard folders, after the XDG base and user directories: the home folder
// ($HOME, else the password database), and the Desktop and Documents folders named in
// "user-dirs.dirs" of $XDG_CONFIG_HOME (~/.config), else "Desktop" and "Documents" in the home
// folder. Each answer is an absolute path, or an empty text when there is no home folder.
#pragma once

#include <string>

namespace zub::platform {

std::string home_folder();
std::string desktop_folder();
std::string documents_folder();

}  // namespace zub::platform
