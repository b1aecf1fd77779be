// The user's standard folders, after the XDG base and user directories: the home folder
// ($HOME, else the password database), and the Desktop and Documents folders named in
// "user-dirs.dirs" of $XDG_CONFIG_HOME (~/.config), else "Desktop" and "Documents" in the home
// folder; the folder of the users' settings ($XDG_CONFIG_HOME, else ~/.config), which stands for
// the application-support folder; and the shared data folder (the first folder of
// $XDG_DATA_DIRS, else /usr/local/share). Each answer is an absolute path, or an empty text when
// there is no home folder.
#pragma once

#include <string>

namespace zub::platform {

std::string home_folder();
std::string desktop_folder();
std::string documents_folder();
std::string config_folder();
std::string shared_data_folder();

}  // namespace zub::platform
