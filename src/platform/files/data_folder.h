// The player's folders on disk: where the best times live, where
// screenshots go and where caches are kept, by the XDG base directory rules.
#pragma once
#include <string>

namespace sq {

// The program's folder under the player's data home: XDG_DATA_HOME when it
// is an absolute path, else HOME/.local/share, then "shimmerquestling".
// Empty, with `error` set, when neither names a folder.
std::string defaultDataFolder(const char* xdgDataHome, const char* home, std::string& error);

// The program's folder under the player's cache home, by the same rules:
// XDG_CACHE_HOME when absolute, else HOME/.cache; "" when neither names one.
std::string defaultCacheFolder(const char* xdgCacheHome, const char* home);

// The pictures folder a user-dirs.dirs file names (the text of the file, as
// xdg-user-dirs writes it: XDG_PICTURES_DIR="$HOME/Pictures" or an absolute
// path, in double quotes). Empty when it names none, names the home itself
// (which the file's format takes as "no such folder"), or its form is not one
// of those two.
std::string userDirsPictures(const std::string& fileText, const char* home);

// The text of the player's user-dirs.dirs, in XDG_CONFIG_HOME when it is an
// absolute path, else in HOME/.config; empty when there is none to read.
std::string readUserDirs(const char* xdgConfigHome, const char* home);

// Where screenshots go: XDG_PICTURES_DIR when it is an absolute path, else
// the folder user-dirs.dirs names (`userDirs`, empty for none), else the
// data folder.
std::string picturesFolder(const char* xdgPicturesDir, const std::string& userDirs, const std::string& dataFolder);

// Makes the folder and every missing folder above it, each new one private
// to the player (mode 0700). "" when it is there, otherwise why not.
std::string makeFolder(const std::string& path);

// `name` in `folder` ("a/b" and "c" give "a/b/c").
std::string pathIn(const std::string& folder, const std::string& name);

}  // namespace sq
