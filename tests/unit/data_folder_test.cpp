#include "platform/files/data_folder.h"

#include <gtest/gtest.h>

namespace sq {
namespace {

// The XDG rules: an absolute XDG_DATA_HOME, else HOME/.local/share; a
// relative or empty value counts as unset, so the folder never depends on
// where the game was started.
TEST(DataFolder, FollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;  // "" when there is none
  } cases[] = {
      {"/x/data", "/home/p", "/x/data/shimmerquestling"},
      {"/x/data/", "/home/p", "/x/data/shimmerquestling"},
      {nullptr, "/home/p", "/home/p/.local/share/shimmerquestling"},
      {"", "/home/p", "/home/p/.local/share/shimmerquestling"},
      {"relative/data", "/home/p", "/home/p/.local/share/shimmerquestling"},
      {nullptr, nullptr, ""},
      {"relative", "also-relative", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(defaultDataFolder(c.xdg, c.home, error), c.folder) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(error.empty(), *c.folder != '\0') << error;
  }
}

TEST(DataFolder, TheCacheFolderFollowsTheSameRules) {
  EXPECT_EQ(defaultCacheFolder("/x/cache", "/home/p"), "/x/cache/shimmerquestling");
  EXPECT_EQ(defaultCacheFolder(nullptr, "/home/p"), "/home/p/.cache/shimmerquestling");
  EXPECT_EQ(defaultCacheFolder("relative", "/home/p"), "/home/p/.cache/shimmerquestling");
  EXPECT_EQ(defaultCacheFolder("", nullptr), "");
}

TEST(DataFolder, ScreenshotsGoToThePicturesFolderElseTheDataFolder) {
  EXPECT_EQ(picturesFolder("/home/p/Pictures", "/home/p/Bilder", "/d"), "/home/p/Pictures");
  EXPECT_EQ(picturesFolder("Pictures", "/home/p/Bilder", "/d"), "/home/p/Bilder");
  EXPECT_EQ(picturesFolder(nullptr, "/home/p/Bilder", "/d"), "/home/p/Bilder");
  EXPECT_EQ(picturesFolder(nullptr, "", "/d"), "/d");
}

TEST(DataFolder, ThePicturesFolderOfUserDirs) {
  struct Case {
    const char* name;
    std::string file;
    const char* home;
    std::string folder;
  } cases[] = {
      {"as xdg-user-dirs writes it",
       "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "/home/p", "/home/p/Bilder"},
      {"an absolute path", "XDG_PICTURES_DIR=\"/srv/shots\"", "/home/p", "/srv/shots"},
      {"quoted characters", "XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\$shots\"\n", "/home/p", "/home/p/My \"best\" $shots"},
      {"the last line counts", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/p", "/home/p/b"},
      {"the home itself means none", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/p", ""},
      {"a relative path is no folder", "XDG_PICTURES_DIR=\"Pictures\"\n", "/home/p", ""},
      {"another variable after $HOME", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/p", ""},
      {"no closing quote", "XDG_PICTURES_DIR=\"$HOME/x\n", "/home/p", ""},
      {"commented out", "# XDG_PICTURES_DIR=\"$HOME/x\"\n", "/home/p", ""},
      {"$HOME without a home", "XDG_PICTURES_DIR=\"$HOME/x\"\n", nullptr, ""},
      {"no such line", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/p", ""},
      {"empty file", "", "/home/p", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(userDirsPictures(c.file, c.home), c.folder) << c.name;
}

}  // namespace
}  // namespace sq
