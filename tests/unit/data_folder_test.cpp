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

TEST(DataFolder, ScreenshotsGoToAnAbsolutePicturesFolderElseTheDataFolder) {
  EXPECT_EQ(picturesFolder("/home/p/Pictures", "/d"), "/home/p/Pictures");
  EXPECT_EQ(picturesFolder("Pictures", "/d"), "/d");
  EXPECT_EQ(picturesFolder(nullptr, "/d"), "/d");
}

}  // namespace
}  // namespace sq
