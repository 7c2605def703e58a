// The per-ROM data folder: where it is, and a name that keeps apart two ROMs of the same title.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "shell/state/romFolder.h"
#include "tests/shellTestFiles.h"

namespace {

// Checks the folder name built from a ROM's title and digest, the states path built from the
// environment, and the creation of nested folders. romTitled supplies the identities: it stops
// copying at the terminating zero or at ROM_TITLE_SIZE, and sets the digest's first byte, so two
// ROMs can share a title and still differ. The environment test changes variables of the whole
// process and restores them at its end.
RomIdentity romTitled(const char* title, uint8_t firstByte) {
    RomIdentity rom;
    for (size_t i = 0; title[i] != '\0' && i < ROM_TITLE_SIZE; ++i) {
        rom.title[i] = static_cast<uint8_t>(title[i]);
    }
    rom.sha256[0] = firstByte;
    return rom;
}

TEST(RomDataTest, FolderNameIsTheTitleAndTheDigestsFirst16HexDigits) {
    EXPECT_EQ(romFolderName(romTitled("TETRIS", 0xAB)), "TETRIS-ab00000000000000");
    EXPECT_NE(romFolderName(romTitled("TETRIS", 0xAB)), romFolderName(romTitled("TETRIS", 0xAC)));
    // The slash and the space both become '_', so the title stays a single path component.
    EXPECT_EQ(romFolderName(romTitled("A/B C", 1)), "A_B_C-0100000000000000");
    EXPECT_EQ(romFolderName(romTitled("", 0)), "untitled-0000000000000000");
    EXPECT_EQ(romFolderName(romTitled("..", 0)), "untitled..-0000000000000000");
}

TEST(RomDataTest, StatesFolderFollowsXdgDataHomeElseHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate the pointers getenv returned.
    const std::string data = savedData != nullptr ? savedData : "";
    const std::string home = savedHome != nullptr ? savedHome : "";
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(statesFolder(), "/data/pelmora/states");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(statesFolder(), "/home/player/.local/share/pelmora/states");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(statesFolder(), "/home/player/.local/share/pelmora/states");
    unsetenv("HOME");
    EXPECT_EQ(statesFolder(), "");
    savedData != nullptr ? setenv("XDG_DATA_HOME", data.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedHome != nullptr ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}

TEST(RomDataTest, MakeFoldersMakesEveryMissingFolder) {
    TempFolder folder;
    std::string error;
    const std::string deep = folder.file("a/b/c");
    ASSERT_TRUE(makeFolders(deep, error)) << error;
    struct stat info;
    EXPECT_EQ(stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(makeFolders(deep, error)) << error;  // already there
    // A regular file stands where a parent folder is needed, so creation must fail and fill in
    // error.
    writeFile(folder.file("file"), {1});
    EXPECT_FALSE(makeFolders(folder.file("file/below"), error));
    EXPECT_NE(error, "");
}

}  // namespace
