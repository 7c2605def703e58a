// Playing in the window without a display: the frame pacer against simulated hosts and displays,
// the window scale, the screenshot's name, folder and file, the window keys, pause and fullscreen
// on SDL's dummy driver.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/desktop/desktop.h"
#include "shell/desktop/gamepad.h"
#include "shell/desktop/icon.h"
#include "shell/desktop/message.h"
#include "shell/desktop/pacing.h"
#include "shell/desktop/play.h"
#include "shell/desktop/playerKeys.h"
#include "shell/desktop/saves.h"
#include "shell/desktop/screenshot.h"
#include "shell/desktop/window.h"
#include "shell/desktop/windowScale.h"
#include "shell/files/pngFile.h"
#include "tests/desktopTestSupport.h"
#include "tests/testMachine.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The pacer, driven by a simulated clock. Each pass: the pacer's wait (plus the host's wake-up
// delay), the pass's own work, then a flip that returns at the display's next refresh when the
// display waits (refreshNs > 0) or at once, and the program's wake-up from it.

constexpr int64_t MS = 1000000;
constexpr int64_t SECOND = 1000000000;

struct Host {
    int64_t workNs;      // time one pass takes before its flip
    int64_t refreshNs;   // the display's refresh period when the flip waits for it; 0: no wait
    int64_t wakeLateNs;  // every wait ends this much late (the odd passes); the even ones on time
    int64_t flipLateNs;  // flips return 0 to this much after the refresh, varying pass by pass
};

struct SimulatedRun {
    std::vector<int64_t> shown;  // the time each pass's picture reached the display
    int waits = 0;               // passes that waited
};

SimulatedRun simulate(const Host& host, int64_t seconds) {
    Pacer pacer{};
    SimulatedRun run;
    int64_t now = 0;
    for (int pass = 0; now < seconds * SECOND; ++pass) {
        const int64_t wait = paceNextPass(pacer, now);
        if (wait > 0) {
            ++run.waits;
            now += wait + (pass % 2 == 1 ? host.wakeLateNs : 0);
        }
        now += host.workNs;
        if (host.refreshNs > 0) {
            now = (now / host.refreshNs + 1) * host.refreshNs;  // the next refresh
        }
        run.shown.push_back(now);
        now += host.flipLateNs * ((pass * 7919) % 13) / 12;  // the wake-up from the flip
    }
    return run;
}

// Pictures shown per second from `from` seconds on (the first seconds settle).
double rate(const SimulatedRun& run, int64_t from) {
    int64_t first = -1;
    int count = 0;
    for (int64_t t : run.shown) {
        if (t >= from * SECOND) {
            if (first < 0) {
                first = t;
            } else {
                ++count;
            }
        }
    }
    return count * double(SECOND) / double(run.shown.back() - first);
}

TEST(Pacer, HoldsEachHostAndDisplayToTheGameBoyRateOrBelow) {
    const double gameBoy = 59.7275;
    struct Case {
        const char* name;
        Host host;
        double low, high;  // the rate expected over 20 s (a waiting flip shows on a refresh: the
                           // first and the last picture of the 20 s are off by up to one)
    };
    // clang-format off
    const Case cases[] = {
        {"no vsync, fast host",           {1 * MS, 0, 0, 0},                gameBoy - 0.05, gameBoy + 0.05},
        {"no vsync, wake-ups 3 ms late",  {1 * MS, 0, 3 * MS, 0},           gameBoy - 0.05, gameBoy + 0.05},
        {"no vsync, pass of 15 ms",       {15 * MS, 0, 0, 0},               gameBoy - 0.05, gameBoy + 0.05},
        {"no vsync, slow host (25 ms)",   {25 * MS, 0, 0, 0},               39.99, 40.01},
        {"60 Hz display leads",           {1 * MS, SECOND / 60, 0, 0},      59.99, 60.01},
        {"60 Hz, late wake-ups",          {1 * MS, SECOND / 60, 0, MS},     59.99, 60.01},
        {"59.94 Hz display leads",        {1 * MS, SECOND * 1001 / 60000, 0, 0}, 59.93, 59.95},
        {"59 Hz display, slower",         {1 * MS, SECOND / 59, 0, 0},      58.99, 59.01},
        {"63.8 Hz display capped",        {1 * MS, SECOND * 10 / 638, 0, 0}, gameBoy - 0.05, gameBoy + 0.05},
        {"75 Hz display capped",          {1 * MS, SECOND / 75, 0, 0},      gameBoy - 0.05, gameBoy + 0.05},
        {"120 Hz display capped",         {1 * MS, SECOND / 120, 0, 0},     gameBoy - 0.05, gameBoy + 0.05},
        {"120 Hz, late wake-ups",         {1 * MS, SECOND / 120, 0, MS},    gameBoy - 0.05, gameBoy + 0.05},
        {"63.8 Hz, late wake-ups",        {1 * MS, SECOND * 10 / 638, 0, 2 * MS}, gameBoy - 0.05, gameBoy + 0.05},
        {"144 Hz display capped",         {2 * MS, SECOND / 144, 0, 0},     gameBoy - 0.05, gameBoy + 0.05},
        {"240 Hz display capped",         {1 * MS, SECOND / 240, 0, 0},     gameBoy - 0.05, gameBoy + 0.05},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedRun run = simulate(c.host, 25);
        const double measured = rate(run, 5);
        EXPECT_GE(measured, c.low);
        EXPECT_LE(measured, c.high);
    }
}

// On a 60 Hz display the pictures follow the refreshes one by one, also with wake-ups from the
// flip up to 1 ms late. Until the pacer has measured the display's own pace (at the latest when
// the two clocks' phases first cross, within 3.7 s) it keeps to the Game Boy's rate and may hold
// one picture for two refreshes; after that none, where a pacer keeping to 59.7275 against the
// display's 60 would hold one every 3.7 s.
TEST(Pacer, FollowsA60HzDisplayWithoutHoldingAFrame) {
    for (int64_t refresh : {SECOND / 60, SECOND * 1001 / 60000, SECOND * 100 / 6020}) {
        SCOPED_TRACE(refresh);
        const SimulatedRun run = simulate(Host{3 * MS, refresh, 0, MS}, 60);
        int held = 0;
        size_t lastHeld = 0;
        for (size_t i = 1; i < run.shown.size(); ++i) {
            if (run.shown[i] - run.shown[i - 1] > refresh) {
                ++held;
                lastHeld = i;
            }
        }
        EXPECT_LE(held, 1);
        EXPECT_LT(lastHeld, 230u);
        EXPECT_GT(run.shown.size(), 3590u);  // 60 s at the display's rate
    }
}

// Passes never come closer than a frame minus the lead window, and a pause, the chooser or a
// stalled host brings no burst: after a stall the next passes are spaced as before.
TEST(Pacer, NeverRunsAheadAndRestartsAfterAStall) {
    Pacer pacer{};
    int64_t now = 0;
    int64_t lastStart = -SECOND;
    for (int pass = 0; pass < 2000; ++pass) {
        now += paceNextPass(pacer, now);
        ASSERT_GE(now - lastStart, FRAME_NS - LEAD_WINDOW_NS) << "pass " << pass;
        lastStart = now;
        now += (pass % 7) * MS;  // work of 0-6 ms
    }
    // A stall of a second (the chooser open): the schedule restarts, no pass catches up.
    now += SECOND;
    EXPECT_EQ(paceNextPass(pacer, now), 0);
    now += MS;
    EXPECT_EQ(paceNextPass(pacer, now), FRAME_NS - MS);
    // A stall of five frames is made up: the passes after it run without waiting until the
    // schedule is met again.
    now += FRAME_NS - MS + 5 * FRAME_NS;
    int immediate = 0;
    while (paceNextPass(pacer, now) == 0) {
        ++immediate;
        ASSERT_LE(immediate, 7);
    }
    EXPECT_GE(immediate, 5);
}

TEST(Pacer, StartsAFreshScheduleWhenNotRunning) {
    Pacer pacer{};
    EXPECT_EQ(paceNextPass(pacer, 5 * SECOND), 0);
    EXPECT_EQ(paceNextPass(pacer, 5 * SECOND + MS), FRAME_NS - MS);
    pacer.running = false;  // after a pause or fast-forward
    EXPECT_EQ(paceNextPass(pacer, 5 * SECOND + 2 * MS), 0);
    EXPECT_EQ(pacer.next, 5 * SECOND + 2 * MS + FRAME_NS);
}

// Fast-forward at speed N runs N Game Boy frames per Game Boy frame's time and never more; a host
// too slow for that runs as fast as it can, with no wait; 0 is no limit; after a stall the
// schedule starts afresh instead of catching up in a burst.
TEST(Pacer, FastForwardHoldsItsCeiling) {
    struct Case {
        int32_t speed;
        int64_t workNs;            // each pass's own time
        int minPasses, maxPasses;  // in one second
    };
    // 4 x 59.7275 = 238.91 passes a second; 8 x = 477.82; 10 ms a pass allows 100.
    const Case cases[] = {
        {4, 0, 238, 239}, {4, 1 * MS, 238, 239}, {8, 0, 477, 478}, {4, 10 * MS, 100, 100}, {2, 0, 119, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + ", work " + std::to_string(c.workNs));
        FastPacer pacer{};
        int64_t now = 0;
        int passes = 0;
        while (true) {
            now += paceFastForward(pacer, now, c.speed);
            if (now >= SECOND) {
                break;
            }
            ++passes;
            now += c.workNs;
        }
        EXPECT_GE(passes, c.minPasses);
        EXPECT_LE(passes, c.maxPasses);
    }
    FastPacer pacer{};
    EXPECT_EQ(paceFastForward(pacer, 5 * SECOND, 0), 0);  // no limit: never a wait
    EXPECT_EQ(paceFastForward(pacer, 5 * SECOND, 0), 0);

    // A stall of a second: the next pass runs at once and starts a new schedule; the one after
    // it waits its quarter frame.
    pacer = FastPacer{};
    EXPECT_EQ(paceFastForward(pacer, 0, 4), 0);
    EXPECT_EQ(paceFastForward(pacer, SECOND, 4), 0);
    EXPECT_EQ(paceFastForward(pacer, SECOND, 4), FRAME_NS / 4);
}

TEST(Pacer, SleepUntilWaitsOnTheMonotonicClock) {
    const int64_t start = monotonicNow();
    sleepUntil(start + 20 * MS);
    const int64_t slept = monotonicNow() - start;
    EXPECT_GE(slept, 20 * MS);
    sleepUntil(start);  // a deadline in the past returns at once
}

// ---------------------------------------------------------------------------------------------
// Window scale.

TEST(WindowScale, LargestWholeScaleInThreeQuartersOfTheScreen) {
    struct Case {
        int32_t width, height, scale;
    };
    // clang-format off
    const Case cases[] = {
        {1920, 1080, 5},   // 810 / 144 = 5.6; 1440 / 160 = 9
        {2560, 1440, 7},   // 1080 / 144 = 7.5
        {3840, 2160, 11},  // 1620 / 144 = 11.25
        {1366, 768, 4},    // 576 / 144 = 4
        {1024, 768, 4},    // 768 / 160 = 4.8; 576 / 144 = 4
        {1280, 1024, 5},   // 960 / 160 = 6; 768 / 144 = 5.3
        {800, 600, 3},     // 450 / 144 = 3.1
        {640, 480, 2},     // 360 / 144 = 2.5
        {320, 240, 2},     // too small for 2 but never less
        {1080, 1920, 5},   // a portrait screen: 810 / 160 = 5
        {15360, 8640, 16}, // never more than 16
        {0, 0, 3},         // unknown
        {1920, 0, 3},
        {-1, 768, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(chooseWindowScale(c.width, c.height), c.scale);
    }
}

TEST(WindowScale, ReadsTheWholeScaleFromTheVariable) {
    struct Case {
        const char* value;  // null: unset
        int32_t scale;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1},    {"3", 3},    {"2.5", 2}, {"0.5", 1},
                          {"abc", 1},   {"16", 16}, {"100", 16}, {"-4", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value == nullptr) {
            unsetenv("SDL12COMPAT_WINDOW_SCALING");
        } else {
            setenv("SDL12COMPAT_WINDOW_SCALING", c.value, 1);
        }
        EXPECT_EQ(windowScale(), c.scale);
    }
    unsetenv("SDL12COMPAT_WINDOW_SCALING");
}

// The user's own values are kept; nothing set (or an empty value) gets ours.
TEST(WindowScale, SetsTheVariablesOnlyWhenTheUserHasNot) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL12COMPAT_SCALE_METHOD", "linear", 1);
    setScaleMethod();
    EXPECT_STREQ(std::getenv("SDL12COMPAT_SCALE_METHOD"), "linear");
    setenv("SDL12COMPAT_SCALE_METHOD", "", 1);
    setScaleMethod();
    EXPECT_STREQ(std::getenv("SDL12COMPAT_SCALE_METHOD"), "nearest");
    unsetenv("SDL12COMPAT_SCALE_METHOD");
    setScaleMethod();
    EXPECT_STREQ(std::getenv("SDL12COMPAT_SCALE_METHOD"), "nearest");

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    setenv("SDL12COMPAT_WINDOW_SCALING", "1.5", 1);
    setWindowScaling();
    EXPECT_STREQ(std::getenv("SDL12COMPAT_WINDOW_SCALING"), "1.5");
    unsetenv("SDL12COMPAT_WINDOW_SCALING");
    setWindowScaling();
    const char* chosen = std::getenv("SDL12COMPAT_WINDOW_SCALING");
    ASSERT_NE(chosen, nullptr);
    const int scale = std::atoi(chosen);
    EXPECT_GE(scale, 2);
    EXPECT_EQ(std::to_string(scale), chosen);  // a whole number
    SDL_Quit();
    unsetenv("SDL12COMPAT_WINDOW_SCALING");
    unsetenv("SDL12COMPAT_SCALE_METHOD");
}

// ---------------------------------------------------------------------------------------------
// Screenshot name, folder and file.

std::tm someTime() {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 6;
    when.tm_hour = 4;
    when.tm_min = 3;
    when.tm_sec = 9;
    return when;
}

TEST(Screenshot, NameIsTheSafeTitleAndTheTime) {
    struct Case {
        std::string title;
        int attempt;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {"TETRIS",             1, "TETRIS-20261206-040309.png"},
        {"SUPER MARIOLAND",    1, "SUPER_MARIOLAND-20261206-040309.png"},
        {"  A  B ",            1, "A_B-20261206-040309.png"},
        {"../../etc/passwd",   1, "etc_passwd-20261206-040309.png"},
        {"a/b\\c:d*e?",        1, "a_b_c_d_e-20261206-040309.png"},
        {"-rf .x",             1, "rf_x-20261206-040309.png"},
        {"",                   1, "pelmora-20261206-040309.png"},
        {"\xFF\x01\x80 ",      1, "pelmora-20261206-040309.png"},
        {"Pok\xC3\xA9mon",     1, "Pok_mon-20261206-040309.png"},
        {"TETRIS",             2, "TETRIS-20261206-040309-2.png"},
        {"TETRIS",             17, "TETRIS-20261206-040309-17.png"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(screenshotName(c.title, someTime(), c.attempt), c.name);
    }
}

// A home folder of its own, with the XDG variables cleared.
class ScreenshotTest : public ::testing::Test {
   protected:
    void SetUp() override {
        home = makeTempDir();
        ASSERT_FALSE(home.empty());
        oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_PICTURES_DIR");
        unsetenv("XDG_CONFIG_HOME");
        startMachine();
    }
    void TearDown() override {
        setenv("HOME", oldHome.c_str(), 1);
        removeFolder(home);
        releaseMachineMemory();
        initMachine();
    }
    std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        FILE* list = popen(("ls -A '" + folder + "'").c_str(), "r");
        char line[512];
        while (list != nullptr && std::fgets(line, sizeof line, list) != nullptr) {
            names.emplace_back(line, std::strcspn(line, "\n"));
        }
        if (list != nullptr) {
            pclose(list);
        }
        return names;
    }
    std::string home;
    std::string oldHome;
};

TEST_F(ScreenshotTest, PicturesFolderFollowsXdgThenHome) {
    ASSERT_EQ(mkdir((home + "/Bilder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/other").c_str(), 0700), 0);
    EXPECT_EQ(picturesFolder(), home);  // nothing configured

    writeFile(home + "/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), home + "/Bilder");

    writeFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + home + "/other\"\n");
    EXPECT_EQ(picturesFolder(), home + "/other");

    writeFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/missing\"\n");
    EXPECT_EQ(picturesFolder(), home);  // a folder that does not exist is not used

    writeFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"relative/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), home);

    setenv("XDG_CONFIG_HOME", (home + "/other").c_str(), 1);  // no user-dirs.dirs there
    EXPECT_EQ(picturesFolder(), home);
    writeFile(home + "/other/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), home + "/Bilder");

    setenv("XDG_PICTURES_DIR", (home + "/other").c_str(), 1);
    EXPECT_EQ(picturesFolder(), home + "/other");

    setenv("HOME", (home + "/gone").c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(picturesFolder(), "");
}

// Reads a PNG into rows of RGB bytes; empty when it is not a PNG.
std::vector<std::vector<uint8_t>> readPng(const std::string& path, int& width, int& height) {
    std::vector<std::vector<uint8_t>> rows;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return rows;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        return rows;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    for (int y = 0; y < height; ++y) {
        rows.emplace_back(pixels.begin() + y * width * 3, pixels.begin() + (y + 1) * width * 3);
    }
    return rows;
}

TEST_F(ScreenshotTest, WritesANewScaledPngAndNeverReplacesAFile) {
    // Title "GAME ONE"; a picture whose pixel (x, y) holds one of the five values by position.
    const char title[] = "GAME ONE";
    std::memcpy(machine.memory + 0x134, title, sizeof title - 1);
    const uint8_t values[] = {0, 200, 224, 246, 255};
    std::vector<uint8_t> frame(200 * SCREEN_HEIGHT, 7);  // pitch 200: the bytes beyond 160 are not drawn
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            frame[y * 200 + x] = values[(x + 2 * y) % 5];
        }
    }
    testing::internal::CaptureStderr();
    const std::string first = saveScreenshot(frame.data(), 200, 3);
    const std::string second = saveScreenshot(frame.data(), 200, 3);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(first.empty()) << said;
    ASSERT_FALSE(second.empty()) << said;
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(home + "/GAME_ONE-", 0), 0u) << first;
    EXPECT_NE(said.find("pelmora: screenshot saved to " + first + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("pelmora: screenshot saved to " + second + "\n"), std::string::npos) << said;
    EXPECT_EQ(filesIn(home).size(), 2u);  // no temporary file left

    int width = 0, height = 0;
    auto rows = readPng(first, width, height);
    ASSERT_EQ(width, 480);
    ASSERT_EQ(height, 432);
    for (int y : {0, 1, 2, 3, 100, 431}) {
        for (int x : {0, 2, 3, 5, 300, 479}) {
            const Rgb expected = paletteColour(values[(x / 3 + 2 * (y / 3)) % 5]);
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(rows[y][x * 3], expected.r);
            EXPECT_EQ(rows[y][x * 3 + 1], expected.g);
            EXPECT_EQ(rows[y][x * 3 + 2], expected.b);
        }
    }
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);

    // Files already holding every name of this second and the next are left alone.
    const std::string taken = readFile(first);
    for (const std::string& path : {first, second}) {
        writeFile(path, "keep me");
    }
    testing::internal::CaptureStderr();
    const std::string third = saveScreenshot(frame.data(), 200, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(first), "keep me");
    EXPECT_EQ(readFile(second), "keep me");
    ASSERT_FALSE(third.empty());
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    rows = readPng(third, width, height);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 144);
}

TEST_F(ScreenshotTest, AFolderThatCannotBeWrittenGivesAMessageAndNoFile) {
    // Nobody, not even root, creates files in /proc.
    setenv("XDG_PICTURES_DIR", "/proc", 1);
    std::vector<uint8_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT, 255);
    testing::internal::CaptureStderr();
    EXPECT_EQ(saveScreenshot(frame.data(), SCREEN_WIDTH, 2), "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("pelmora: screenshot not saved: cannot write in /proc: "), std::string::npos) << said;
    EXPECT_TRUE(filesIn(home).empty());
}

TEST_F(ScreenshotTest, NoHomeGivesAMessage) {
    setenv("HOME", "", 1);
    std::vector<uint8_t> frame(SCREEN_WIDTH * SCREEN_HEIGHT, 255);
    testing::internal::CaptureStderr();
    EXPECT_EQ(saveScreenshot(frame.data(), SCREEN_WIDTH, 2), "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("screenshot not saved: no pictures folder"), std::string::npos) << said;
}

TEST_F(ScreenshotTest, RomTitleIsTheHeaderTitleUpToItsFirstZero) {
    const char title[] = "ELEVEN CHAR";  // 0x134-0x13E, 11 bytes
    std::memcpy(machine.memory + 0x134, title, 11);
    machine.memory[0x13F] = 'X';  // beyond the title
    EXPECT_EQ(romTitle(), "ELEVEN CHAR");
    machine.memory[0x139] = 0;
    EXPECT_EQ(romTitle(), "ELEVE");
}

// ---------------------------------------------------------------------------------------------
// The window keys, pause and fullscreen on the dummy driver.

TEST(WindowKeys, EachWindowKeyAndNoGameKey) {
    struct Case {
        const char* name;
        Uint8 type;
        SDLKey sym;
        SDLMod mod;
        WindowKey key;
    };
    // clang-format off
    const Case cases[] = {
        {"P down",              SDL_KEYDOWN, SDLK_p,        KMOD_NONE,   WINDOW_KEY_PAUSE},
        {"P down with Shift",   SDL_KEYDOWN, SDLK_p,        KMOD_LSHIFT, WINDOW_KEY_PAUSE},
        {"P up",                SDL_KEYUP,   SDLK_p,        KMOD_NONE,   WINDOW_KEY_NONE},
        {"Tab down",            SDL_KEYDOWN, SDLK_TAB,      KMOD_NONE,   WINDOW_KEY_FAST_FORWARD_ON},
        {"Tab up",              SDL_KEYUP,   SDLK_TAB,      KMOD_NONE,   WINDOW_KEY_FAST_FORWARD_OFF},
        {"F11 down",            SDL_KEYDOWN, SDLK_F11,      KMOD_NONE,   WINDOW_KEY_FULLSCREEN},
        {"F11 up",              SDL_KEYUP,   SDLK_F11,      KMOD_NONE,   WINDOW_KEY_NONE},
        {"Alt+Enter",           SDL_KEYDOWN, SDLK_RETURN,   KMOD_LALT,   WINDOW_KEY_FULLSCREEN},
        {"AltGr+keypad Enter",  SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_RALT,   WINDOW_KEY_FULLSCREEN},
        {"Enter alone",         SDL_KEYDOWN, SDLK_RETURN,   KMOD_NONE,   WINDOW_KEY_NONE},
        {"Ctrl+Enter",          SDL_KEYDOWN, SDLK_RETURN,   KMOD_LCTRL,  WINDOW_KEY_NONE},
        {"F10 down",            SDL_KEYDOWN, SDLK_F10,      KMOD_NONE,   WINDOW_KEY_SCREENSHOT},
        {"X with Alt",          SDL_KEYDOWN, SDLK_x,        KMOD_LALT,   WINDOW_KEY_NONE},
        {"Z",                   SDL_KEYDOWN, SDLK_z,        KMOD_NONE,   WINDOW_KEY_NONE},
        {"A",                   SDL_KEYDOWN, SDLK_a,        KMOD_NONE,   WINDOW_KEY_NONE},
        {"S",                   SDL_KEYDOWN, SDLK_s,        KMOD_NONE,   WINDOW_KEY_NONE},
        {"Up",                  SDL_KEYDOWN, SDLK_UP,       KMOD_NONE,   WINDOW_KEY_NONE},
        {"Down up",             SDL_KEYUP,   SDLK_DOWN,     KMOD_NONE,   WINDOW_KEY_NONE},
        {"F1",                  SDL_KEYDOWN, SDLK_F1,       KMOD_NONE,   WINDOW_KEY_NONE},
        {"F2",                  SDL_KEYDOWN, SDLK_F2,       KMOD_NONE,   WINDOW_KEY_NONE},
        {"F3",                  SDL_KEYDOWN, SDLK_F3,       KMOD_NONE,   WINDOW_KEY_NONE},
        {"F12",                 SDL_KEYDOWN, SDLK_F12,      KMOD_NONE,   WINDOW_KEY_NONE},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowKeyOf(keyEvent(c.type, c.sym, c.mod)), c.key);
    }
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    EXPECT_EQ(windowKeyOf(quit), WINDOW_KEY_NONE);
}

class PlayTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("SDL12COMPAT_WINDOW_SCALING");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        windowState = WindowState{};
        ASSERT_EQ(initVideo(), 1);
        playState = PlayState{};
        messageState = MessageState{};
        startMachine();
    }
    void TearDown() override {
        setPlayerKeys({});  // the table's keys again
        gamepadState = GamepadState{};
        playState = PlayState{};
        windowState = WindowState{};
        messageState = MessageState{};
        releaseMachineMemory();
        initMachine();
        SDL_Quit();
        screen = nullptr;
    }
    // A frame of colour 3 at the top-left pixel only: tile 0 with pixel 0 black, the rest colour 0.
    void blackTopLeftPixel() {
        machine.memory[0x8000] = 0x80;
        machine.memory[0x8001] = 0x80;
        machine.memory[0xFF40] = 0x91;     // LCD and background on
        placeBytes(0x0100, {0x18, 0xFE});  // JR -2
        machine.PC = 0x0100;
    }
    static std::string caption() {
        char* title = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&title, &icon);
        return title != nullptr ? title : "";
    }
    static void push(const SDL_Event& event) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 0);
    }
    static uint8_t pixelAt(int x, int y) {
        SDL_LockSurface(screen);
        const uint8_t value = static_cast<const uint8_t*>(screen->pixels)[y * screen->pitch + x];
        SDL_UnlockSurface(screen);
        return value;
    }
};

// Battery RAM that a game changes in every frame is never quiet for three seconds, yet it is
// written ten seconds after its first unwritten change, and again ten seconds after the first
// change that followed.
TEST_F(PlayTest, BatteryRamThatKeepsChangingIsWrittenEveryTenSeconds) {
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    std::string rom(32768, '\0');
    const uint8_t header[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], header, sizeof header);
    rom.replace(0x134, 7, "COUNTER");
    rom[0x147] = 0x03;  // MBC1+RAM+BATTERY
    // LD A,(0xA000); INC A; LD (0xA000),A; JR back: the RAM changes all the time.
    const uint8_t code[] = {0xFA, 0x00, 0xA0, 0x3C, 0xEA, 0x00, 0xA0, 0x18, 0xF7};
    std::memcpy(&rom[0x150], code, sizeof code);
    writeFile(dir + "/counter.gb", rom);
    testing::internal::CaptureStdout();
    openRomPath((dir + "/counter.gb").c_str());
    testing::internal::GetCapturedStdout();

    auto savedFile = [&]() -> std::string {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir + "/data", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() == "battery.sav") {
                return readFile(it->path());
            }
        }
        return "";
    };
    std::vector<int64_t> writtenAt;
    std::string lastSaved;
    for (int64_t now = 0; now < 21 * 1000000000LL; now += FRAME_NS) {
        ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
        watchBatteryRam(now);
        const std::string saved = savedFile();
        if (saved != lastSaved) {
            ASSERT_EQ(saved.size(), 8192u);
            EXPECT_EQ(static_cast<uint8_t>(saved[0]), machine.memory[0xA000]);  // the RAM as it was
            writtenAt.push_back(now);
            lastSaved = saved;
        }
    }
    ASSERT_EQ(writtenAt.size(), 2u);
    EXPECT_GE(writtenAt[0], 10 * 1000000000LL);
    EXPECT_LT(writtenAt[0], 10 * 1000000000LL + FRAME_NS);
    EXPECT_GE(writtenAt[1] - writtenAt[0], 10 * 1000000000LL - FRAME_NS);
    EXPECT_LT(writtenAt[1] - writtenAt[0], 10 * 1000000000LL + 2 * FRAME_NS);  // from the next change
    leaveRomSaves();
    unsetenv("XDG_DATA_HOME");
    removeFolder(dir);
}

// Ctrl+R leaves the machine exactly as loading the ROM again would: a game that has run a while,
// written work RAM, its battery RAM and the stack, is reset to the state a fresh load of the same
// file gives (the battery RAM written first and read back), with the latches and budgets kept.
TEST_F(PlayTest, CtrlRResetEqualsAFreshLoad) {
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    std::string rom(65536, '\0');
    const uint8_t header[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], header, sizeof header);
    rom.replace(0x134, 5, "RESET");
    rom[0x147] = 0x03;  // MBC1+RAM+BATTERY
    rom[0x148] = 0x01;  // 64 KiB: bank buffers too
    // loop: LD A,(0xA000); INC A; LD (0xA000),A; LD (0xC123),A; PUSH AF; JR loop. The stack runs
    // down through work RAM into the ROM area of the image.
    const uint8_t code[] = {0xFA, 0x00, 0xA0, 0x3C, 0xEA, 0x00, 0xA0, 0xEA, 0x23, 0xC1, 0xF5, 0x18, 0xF3};
    std::memcpy(&rom[0x150], code, sizeof code);
    writeFile(dir + "/reset.gb", rom);
    testing::internal::CaptureStdout();
    openRomPath((dir + "/reset.gb").c_str());
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
        watchBatteryRam(0);
    }
    machine.directionLatch = 0xCE;
    machine.vblankLineBudget = 114;
    ASSERT_NE(machine.memory[0xC123], 0);
    actOnWindowKey(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_r, KMOD_LCTRL)));
    EXPECT_EQ(messageText(), "reset");
    const std::vector<uint8_t> afterReset(machine.memory, machine.memory + 65536);
    const Machine registers = machine;
    EXPECT_NE(afterReset[0xA000], 0);  // the battery RAM, read back

    openRomPath((dir + "/reset.gb").c_str());  // as F1 would load it again
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::equal(afterReset.begin(), afterReset.end(), machine.memory));
    EXPECT_EQ(registers.PC, machine.PC);
    EXPECT_EQ(registers.SP, machine.SP);
    EXPECT_EQ(registers.A, machine.A);
    EXPECT_EQ(registers.flagZ, machine.flagZ);
    EXPECT_EQ(registers.ime, machine.ime);
    EXPECT_EQ(registers.directionLatch, 0xCE);
    EXPECT_EQ(registers.vblankLineBudget, 114);
    leaveRomSaves();
    unsetenv("XDG_DATA_HOME");
    removeFolder(dir);
}

// Ctrl+R is the reset; R alone, and R with Alt, are no window key (a key file may still take R).
TEST(WindowKeys, CtrlRIsTheResetAndLeavesRFree) {
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_r, KMOD_LCTRL)), WINDOW_KEY_RESET);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_r, KMOD_RCTRL)), WINDOW_KEY_RESET);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_r, KMOD_NONE)), WINDOW_KEY_NONE);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_r, KMOD_LALT)), WINDOW_KEY_NONE);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYUP, SDLK_r, KMOD_LCTRL)), WINDOW_KEY_NONE);
    const KeyFile keyFile = parseKeyFile("a = r", keyFileActionNames(), keyFileReservedKeys());
    EXPECT_TRUE(keyFile.problems.empty()) << keyFile.problems[0];
}

// fast-forward-mode: held (the default), Tab's release ends fast-forward; toggled, each press of
// Tab switches it and its release changes nothing.
TEST_F(PlayTest, FastForwardHeldOrToggled) {
    const struct {
        const char* keyFile;
        bool afterPress, afterRelease, afterSecondPress, afterSecondRelease;
    } cases[] = {
        {"", true, false, true, false},
        {"fast-forward-mode = hold", true, false, true, false},
        {"fast-forward-mode = toggle", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyFile);
        applyPlayerSetup(
            playerSetupFrom(parseKeyFile(c.keyFile, keyFileActionNames(), keyFileReservedKeys())));
        windowState.fastForward = false;
        const SDL_Event press = keyEvent(SDL_KEYDOWN, SDLK_TAB, KMOD_NONE);
        const SDL_Event release = keyEvent(SDL_KEYUP, SDLK_TAB, KMOD_NONE);
        actOnWindowKey(windowKeyOf(press));
        EXPECT_EQ(windowState.fastForward, c.afterPress);
        actOnWindowKey(windowKeyOf(release));
        EXPECT_EQ(windowState.fastForward, c.afterRelease);
        actOnWindowKey(windowKeyOf(press));
        EXPECT_EQ(windowState.fastForward, c.afterSecondPress);
        actOnWindowKey(windowKeyOf(release));
        EXPECT_EQ(windowState.fastForward, c.afterSecondRelease);
    }
}

// P pauses at once (no frame runs in that pass) and shows it in the caption; game keys pressed
// while paused are dropped, releasing one still releases it, and F12 ends the loop.
TEST_F(PlayTest, PauseStopsFramesAndShowsInTheCaption) {
    blackTopLeftPixel();
    machine.buttonLatch = 0xCE;  // X held before the pause
    push(keyEvent(SDL_KEYDOWN, SDLK_p, KMOD_NONE));
    push(keyEvent(SDL_KEYDOWN, SDLK_RIGHT, KMOD_NONE));
    push(keyEvent(SDL_KEYUP, SDLK_x, KMOD_NONE));
    push(keyEvent(SDL_KEYDOWN, SDLK_F2, KMOD_NONE));
    push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
    const uint8_t divBefore = machine.memory[0xFF04];  // DIV: moves by 32 in every frame
    const uint8_t ifBefore = machine.memory[0xFF0F];
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_TRUE(playState.paused);
    EXPECT_EQ(caption(), "Pelmora SDL - fast budgets");  // F2 says what it did, for a while
    expireMessage(messageState.until);
    EXPECT_EQ(caption(), PAUSED_CAPTION);
    EXPECT_EQ(machine.memory[0xFF04], divBefore);  // no frame ran
    EXPECT_EQ(machine.memory[0xFF0F], ifBefore);   // Right requested no interrupt
    EXPECT_EQ(machine.directionLatch, 0xCF);
    EXPECT_EQ(machine.buttonLatch, 0xCF);
    EXPECT_EQ(machine.vblankLineBudget, 114);  // F2 still switches the budgets
}

// A message is in the caption and over the picture on the screen, never in the picture itself;
// when its time is up the picture is shown again without it and the caption is the plain one.
// Fullscreen, the surface holds what is on the screen, the message scaled like the picture.
TEST_F(PlayTest, MessageGoesOverTheScreenNotIntoThePicture) {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_NE(info, nullptr);
    const int scale = std::min(info->current_w / 160, info->current_h / 144);
    const int left = (info->current_w - 160 * scale) / 2;
    const int top = (info->current_h - 144 * scale) / 2;
    blackTopLeftPixel();
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);  // the first frame, drawn over black
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    ASSERT_TRUE(windowState.fullscreen);

    showMessage("saved slot 3");
    EXPECT_EQ(caption(), "Pelmora SDL - saved slot 3");
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    EXPECT_FALSE(messageChanged());
    // One band of 7 rows at the bottom: black, with the S of "saved" in white from (2, 138).
    EXPECT_EQ(pixelAt(left + scale, top + 136 * scale), PIXEL_CLEAR);
    EXPECT_EQ(pixelAt(left + scale, top + 137 * scale), 0);
    EXPECT_EQ(pixelAt(left + 159 * scale + scale - 1, top + 143 * scale + scale - 1), 0);
    EXPECT_EQ(pixelAt(left + 3 * scale, top + 138 * scale), 255);  // S: top row .XX
    EXPECT_EQ(pixelAt(left + 2 * scale, top + 138 * scale), 0);
    EXPECT_EQ(pixelAt(left, top), PIXEL_COLOUR3);  // the game's pixel above the band
    for (int i = 137 * 160; i < 144 * 160; ++i) {
        ASSERT_EQ(windowState.shown[i], PIXEL_CLEAR) << "pixel " << i;  // the picture is clean
    }

    expireMessage(messageState.until - 1);
    EXPECT_EQ(messageText(), "saved slot 3");
    expireMessage(messageState.until);
    EXPECT_EQ(messageText(), "");
    EXPECT_EQ(caption(), CAPTION);
    EXPECT_TRUE(messageChanged());  // the main loop shows the picture again: here by hand
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    EXPECT_EQ(pixelAt(left + scale, top + 137 * scale), PIXEL_CLEAR);
    EXPECT_EQ(pixelAt(left + 3 * scale, top + 138 * scale), PIXEL_CLEAR);
}

// Pause says so on the screen but leaves the caption the paused one; a message while paused is
// in the caption until it goes, and then the paused caption is back.
// F2 and F3 say which budgets they put in force, in the caption and on screen.
TEST_F(PlayTest, BudgetKeysSayWhatTheyDid) {
    blackTopLeftPixel();
    const struct {
        SDLKey sym;
        const char* said;
        int32_t vblankLineBudget;
    } cases[] = {{SDLK_F2, "fast budgets", 114}, {SDLK_F3, "normal budgets", 465}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        push(keyEvent(SDL_KEYDOWN, c.sym, KMOD_NONE));
        push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
        EXPECT_EQ(runMainLoop(desktopHost), 0);
        EXPECT_EQ(machine.vblankLineBudget, c.vblankLineBudget);
        EXPECT_EQ(messageText(), c.said);
        EXPECT_EQ(caption(), std::string("Pelmora SDL - ") + c.said);
    }
}

// Paused, a mark stands in the top right corner of the screen (fullscreen here, where the surface
// keeps what is shown) but never in the picture a screenshot writes; it goes on resuming.
TEST_F(PlayTest, PauseMarkIsOnScreenNotInThePicture) {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_NE(info, nullptr);
    const int scale = std::min(info->current_w / 160, info->current_h / 144);
    const int left = (info->current_w - 160 * scale) / 2;
    const int top = (info->current_h - 144 * scale) / 2;
    blackTopLeftPixel();
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);  // drawn over black
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);  // drawn over white
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    ASSERT_TRUE(windowState.fullscreen);
    const std::vector<uint8_t> picture(windowState.shown, windowState.shown + 160 * 144);
    actOnWindowKey(WINDOW_KEY_PAUSE);
    clearMessage();  // the "paused" message: only the mark is left
    ASSERT_TRUE(messageChanged());
    redrawShown();
    // The mark: a black square of 9 pixels from (149, 2), white bars at columns 151-152 and 154-155.
    auto at = [&](int x, int y) { return pixelAt(left + x * scale, top + y * scale); };
    EXPECT_EQ(at(148, 2), PIXEL_CLEAR);
    EXPECT_EQ(at(149, 2), 0);
    EXPECT_EQ(at(157, 10), 0);
    EXPECT_EQ(at(158, 10), PIXEL_CLEAR);
    EXPECT_EQ(at(151, 4), PIXEL_CLEAR);
    EXPECT_EQ(at(153, 4), 0);
    EXPECT_EQ(at(155, 8), PIXEL_CLEAR);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), windowState.shown));  // the picture is clean
    actOnWindowKey(WINDOW_KEY_PAUSE);
    redrawShown();
    EXPECT_EQ(at(149, 2), PIXEL_CLEAR);
    EXPECT_EQ(at(153, 4), PIXEL_CLEAR);
}

// Backspace held with no step back left says so while it is held; its release takes that away.
TEST_F(PlayTest, RewindWithNoHistoryLeftSaysSo) {
    blackTopLeftPixel();
    push(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, KMOD_NONE));
    push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_EQ(messageText(), "no more rewind history");
    EXPECT_EQ(caption(), "Pelmora SDL - no more rewind history");
    actOnWindowKey(WINDOW_KEY_REWIND_OFF);
    EXPECT_EQ(messageText(), "");
}

TEST_F(PlayTest, PauseMessageKeepsThePausedCaption) {
    actOnWindowKey(WINDOW_KEY_PAUSE);
    EXPECT_EQ(messageText(), "paused");
    EXPECT_EQ(caption(), PAUSED_CAPTION);
    showMessage("saved slot 1");
    EXPECT_EQ(caption(), "Pelmora SDL - saved slot 1");
    expireMessage(messageState.until);
    EXPECT_EQ(caption(), PAUSED_CAPTION);
    actOnWindowKey(WINDOW_KEY_PAUSE);
    EXPECT_EQ(caption(), CAPTION);
}

// Escape leaves fullscreen and does nothing else: in the window it changes nothing.
TEST_F(PlayTest, EscapeLeavesFullscreenOnly) {
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_ESCAPE, KMOD_NONE)), WINDOW_KEY_LEAVE_FULLSCREEN);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYUP, SDLK_ESCAPE, KMOD_NONE)), WINDOW_KEY_NONE);
    actOnWindowKey(WINDOW_KEY_LEAVE_FULLSCREEN);
    EXPECT_FALSE(windowState.fullscreen);
    EXPECT_EQ(screen->w, 160);
    EXPECT_FALSE(playState.paused);
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    ASSERT_TRUE(windowState.fullscreen);
    actOnWindowKey(WINDOW_KEY_LEAVE_FULLSCREEN);
    EXPECT_FALSE(windowState.fullscreen);
    EXPECT_EQ(screen->w, 160);
    EXPECT_EQ(caption(), CAPTION);
}

// Minimised (SDL's application-active state lost), the game pauses; shown again, it resumes. A
// game the player paused stays paused when shown again.
TEST_F(PlayTest, MinimisedPausesAndShownAgainResumes) {
    blackTopLeftPixel();
    auto active = [](int gain) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = SDL_ACTIVEEVENT;
        event.active.gain = static_cast<Uint8>(gain);
        event.active.state = SDL_APPACTIVE;
        return event;
    };
    push(active(0));
    push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
    const uint8_t divBefore = machine.memory[0xFF04];
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_TRUE(playState.paused);
    EXPECT_EQ(caption(), PAUSED_CAPTION);
    EXPECT_EQ(machine.memory[0xFF04], divBefore);  // no frame ran

    push(active(1));
    push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_FALSE(playState.paused);
    EXPECT_EQ(caption(), CAPTION);
    EXPECT_NE(machine.memory[0xFF04], divBefore);  // frames ran

    actOnWindowKey(WINDOW_KEY_PAUSE);  // paused by the player
    push(active(0));
    push(active(1));
    push(keyEvent(SDL_KEYDOWN, SDLK_F12, KMOD_NONE));
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_TRUE(playState.paused);
}

// A key file's keys replace the table's keys of their actions, and take a key from the action
// that had it; the pad's buttons follow: a button of an action stands for the key it has now, an
// action given pad buttons loses its default ones; the speed is the fast-forward ceiling.
TEST_F(PlayTest, KeyFileKeysTakeOverTheirActions) {
    const KeyFile keyFile =
        parseKeyFile("a = j\nup = w, pad-11\nb = pad-9\npause = x\nfast-forward-speed = 8\n",
                     keyFileActionNames(), keyFileReservedKeys());
    ASSERT_TRUE(keyFile.problems.empty()) << keyFile.problems[0];
    applyPlayerSetup(playerSetupFrom(keyFile));
    struct Case {
        int32_t sym;
        int action;  // -1: no row
    };
    const Case cases[] = {
        {'j', ACTION_BUTTON_A},
        {'x', ACTION_PAUSE},
        {'p', -1},
        {'w', ACTION_UP},
        {SDLK_UP, -1},
        {'z', ACTION_BUTTON_B},
        {SDLK_DOWN, ACTION_DOWN},
        {SDLK_F11, ACTION_FULLSCREEN},
    };
    for (const Case& c : cases) {
        const KeyRow* row = keyRowOf(c.sym, 0);
        if (c.action < 0) {
            EXPECT_EQ(row, nullptr) << c.sym;
        } else {
            ASSERT_NE(row, nullptr) << c.sym;
            EXPECT_EQ(row->action, c.action) << c.sym;
        }
    }
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_x, KMOD_NONE)), WINDOW_KEY_PAUSE);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_p, KMOD_NONE)), WINDOW_KEY_NONE);
    EXPECT_EQ(gamepadState.buttonKey[1], 'j');  // A's default buttons, on A's key now
    EXPECT_EQ(gamepadState.buttonKey[3], 'j');
    EXPECT_EQ(gamepadState.buttonKey[11], 'w');
    EXPECT_EQ(gamepadState.buttonKey[9], 'z');
    EXPECT_EQ(gamepadState.buttonKey[0], 0);  // B's default buttons given up for 9
    EXPECT_EQ(gamepadState.buttonKey[2], 0);
    EXPECT_EQ(gamepadState.buttonKey[6], 'a');
    EXPECT_EQ(gamepadState.directionKey[PAD_UP], 'w');
    EXPECT_EQ(gamepadState.directionKey[PAD_RIGHT], SDLK_RIGHT);
    EXPECT_EQ(playState.fastForwardSpeed, 8);

    // The state keys can move too; the slot digits are kept.
    const KeyFile states = parseKeyFile("save-state = k\nload-state = l\nrewind = pad-5\na = 1\n",
                                        keyFileActionNames(), keyFileReservedKeys());
    ASSERT_EQ(states.problems.size(), 1u);
    EXPECT_EQ(states.problems[0].compare(0, 17, "line 4: '1' is ke"), 0) << states.problems[0];
    applyPlayerSetup(playerSetupFrom(states));
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_k, KMOD_NONE)), WINDOW_KEY_SAVE_STATE);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_l, KMOD_NONE)), WINDOW_KEY_LOAD_STATE);
    EXPECT_EQ(windowKeyOf(keyEvent(SDL_KEYDOWN, SDLK_F5, KMOD_NONE)), WINDOW_KEY_NONE);
    EXPECT_EQ(gamepadState.buttonKey[5], keyRowFor(ACTION_REWIND).sym);

    // No file: the table's keys and the default pad.
    applyPlayerSetup(playerSetupFrom(KeyFile{}));
    EXPECT_EQ(keyRowOf('x', 0)->action, ACTION_BUTTON_A);
    EXPECT_EQ(keyRowOf(SDLK_UP, 0)->action, ACTION_UP);
    EXPECT_EQ(gamepadState.buttonKey[0], 'z');
    EXPECT_EQ(playState.fastForwardSpeed, DEFAULT_FAST_FORWARD_SPEED);
}

// The file read from $XDG_CONFIG_HOME/pelmora/keys.conf: each bad line named on standard error
// with its reason, the first on screen; the good lines count; F1, F2, F3 and F12 are kept.
TEST_F(PlayTest, KeyFileIsReadAndItsBadLinesNamed) {
    const std::string dir = makeTempDir();
    ASSERT_TRUE(makeFolders({dir + "/pelmora"}));
    writeFile(dir + "/pelmora/keys.conf", "right = d\nbogus\nselect = f12\n");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    const std::vector<std::string> problems = loadPlayerKeys();
    const std::string errors = testing::internal::GetCapturedStderr();
    unsetenv("XDG_CONFIG_HOME");
    removeFolder(dir);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(
        errors.find(
            "pelmora: key file '" + dir +
            "/pelmora/keys.conf' line 2: no '=' (expected ACTION = KEYS); its keys keep their defaults\n"),
        std::string::npos)
        << errors;
    EXPECT_NE(errors.find("line 3: 'f12' is kept for quit"), std::string::npos) << errors;
    EXPECT_EQ(
        caption(),
        "Pelmora SDL - keys.conf line 2: no '=' (expected ACTION = KEYS) (and 1 more: see the terminal)");
    EXPECT_EQ(keyRowOf('d', 0)->action, ACTION_RIGHT);
    EXPECT_EQ(keyRowOf(SDLK_a, 0)->action, ACTION_SELECT);  // kept: its line was bad
    EXPECT_EQ(keyRowOf(SDLK_F12, 0)->action, ACTION_QUIT);
}

// P again resumes: the caption is exactly "Pelmora SDL" again and frames run; the close request
// ends the loop.
TEST_F(PlayTest, PauseAgainResumes) {
    blackTopLeftPixel();
    push(keyEvent(SDL_KEYDOWN, SDLK_p, KMOD_NONE));
    push(keyEvent(SDL_KEYDOWN, SDLK_p, KMOD_CAPS));
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_EQ(runMainLoop(desktopHost), 0);
    EXPECT_FALSE(playState.paused);
    EXPECT_EQ(caption(), CAPTION);
    EXPECT_EQ(caption(), CAPTION);
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR3);  // a frame ran and was shown after the resume
}

// Fullscreen: a surface of the screen's size with the picture scaled by the largest whole number
// that fits, centred on black; back in the window the 160 x 144 surface holds what the next
// frame is drawn over, and the picture is still the one on show.
TEST_F(PlayTest, FullscreenScalesTheWholePictureByAWholeNumberCentred) {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_NE(info, nullptr);
    const int width = info->current_w;
    const int height = info->current_h;
    ASSERT_GE(width, 160);
    ASSERT_GE(height, 144);
    const int scale = std::min(width / 160, height / 144);
    const int left = (width - 160 * scale) / 2;
    const int top = (height - 144 * scale) / 2;
    blackTopLeftPixel();

    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    ASSERT_TRUE(windowState.fullscreen);
    EXPECT_EQ(screen->w, width);
    EXPECT_EQ(screen->h, height);
    EXPECT_EQ(caption(), CAPTION);
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    struct Point {
        int x, y;
        uint8_t value;
    };
    const Point points[] = {
        {left, top, PIXEL_COLOUR3},
        {left + scale - 1, top + scale - 1, PIXEL_COLOUR3},
        {left + scale, top, PIXEL_CLEAR},
        {left, top + scale, PIXEL_CLEAR},
        {left + 160 * scale - 1, top + 144 * scale - 1, PIXEL_CLEAR},
        {0, 0, 0},
        {width - 1, height - 1, 0},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(pixelAt(p.x, p.y), p.value);
    }

    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    ASSERT_FALSE(windowState.fullscreen);
    EXPECT_EQ(screen->w, 160);
    EXPECT_EQ(screen->h, 144);
    EXPECT_EQ(pixelAt(0, 0), PIXEL_COLOUR3);       // the window shows the picture on show
    EXPECT_EQ(windowState.frame[0], PIXEL_CLEAR);  // and the next frame is drawn over the clear
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR3);
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR3);
    EXPECT_EQ(windowState.shown[1], PIXEL_CLEAR);
}

// Before the first frame the surface is black, and it still is after going fullscreen and back:
// the first frame is drawn over black.
TEST_F(PlayTest, FullscreenKeepsWhatTheFirstFrameIsDrawnOver) {
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    actOnWindowKey(WINDOW_KEY_FULLSCREEN);
    machine.memory[0xFF40] = 0x80;  // LCD on, no layer: the frame is what it is drawn over
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    EXPECT_EQ(windowState.shown[0], 0);
    EXPECT_EQ(windowState.shown[SCREEN_WIDTH * SCREEN_HEIGHT - 1], 0);
}

// While fast-forwarding, a picture is shown at most every FAST_FORWARD_SHOW_NS; the frames
// between are dropped and the one on show stays.
TEST_F(PlayTest, FastForwardShowsFewPictures) {
    machine.memory[0xFF40] = 0x91;
    machine.memory[0x8000] = 0x80;  // top-left pixel of tile 0: colour 1
    placeBytes(0x0100, {0x18, 0xFE});
    machine.PC = 0x0100;
    actOnWindowKey(WINDOW_KEY_FAST_FORWARD_ON);
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);  // shown: the first picture
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR1);
    machine.memory[0x8001] = 0x80;  // from now on colour 3
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR1);  // drawn and dropped
    windowState.lastShown -= FAST_FORWARD_SHOW_NS;
    ASSERT_EQ(runPass(nullptr, desktopHost), PASS_CONTINUE);
    EXPECT_EQ(windowState.shown[0], PIXEL_COLOUR3);
    actOnWindowKey(WINDOW_KEY_FAST_FORWARD_OFF);
    EXPECT_FALSE(windowState.fastForward);
    EXPECT_FALSE(playState.pacer.running);
}

// The icon is data/pelmora.svg's picture: its colours where its shapes are, transparent outside
// the handheld (also in the rounded corner of the body, radius 6 around (17, 8)).
TEST(Icon, DrawsTheShapesOfTheSvg) {
    const std::vector<uint32_t> icon = iconPixels();
    ASSERT_EQ(icon.size(), 64u * 64u);
    struct Point {
        int x, y;
        uint32_t colour;
    };
    const Point points[] = {
        {0, 0, 0},
        {11, 2, 0},
        {63, 63, 0},
        {11, 30, 0xFF5A5650},
        {14, 35, 0xFFC9C4BC},
        {18, 9, 0xFF4A4A58},
        {22, 12, 0xFF9BBC0F},
        {26, 16, 0xFF306230},
        {35, 22, 0xFF0F380F},
        {20, 43, 0xFF2B2B2B},
        {24, 39, 0xFF2B2B2B},
        {42, 41, 0xFF8B1E4A},
        {36, 46, 0xFF8B1E4A},
        {27, 54, 0xFF7A766F},
        {47, 41, 0xFFC9C4BC},
    };
    for (const Point& p : points) {
        EXPECT_EQ(icon[static_cast<size_t>(p.y * 64 + p.x)], p.colour) << p.x << "," << p.y;
    }
}

// ---------------------------------------------------------------------------------------------
// The message font and its lines

TEST(Message, LinesBreakAtSpacesAndStopAtFour) {
    const std::string x39(39, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"short", "saved slot 3", {"saved slot 3"}},
        {"empty", "", {}},
        {"spaces only", "   ", {}},
        {"one full line", x39, {x39}},
        {"a longer word is cut", x39 + "yz", {x39, "yz"}},
        {"broken at the last space that fits",
         std::string(35, 'a') + " bbbbbbb cc",
         {std::string(35, 'a'), "bbbbbbb cc"}},
        {"four full lines", x39 + x39 + x39 + x39, {x39, x39, x39, x39}},
        {"more than four", x39 + x39 + x39 + x39 + "!", {x39, x39, x39, std::string(36, 'x') + "..."}},
        {"a UTF-8 letter is one ?",
         "caf\xC3\xA9 \xE2\x82\xAC"
         "1",
         {"caf? ?1"}},
        {"control characters are spaces", "bad\tline\n", {"bad line"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageLines(c.text), c.lines) << c.what;
    }
}

// The glyphs as drawn: "L1" in the band along the bottom of the picture, white on black, with a
// margin of 2 pixels and one pixel of band above and below; nothing above the band changes.
TEST(Message, DrawsTheTextInABandAtTheBottom) {
    const char* expected[] = {
        // x 0-10 of rows 137-143
        "...........",  //
        "..#....#...",  //
        "..#...##...",  //
        "..#....#...",  //
        "..#....#...",  //
        "..###.###..",  //
        "...........",
    };
    for (int scale : {1, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int pitch = 160 * scale + 5;  // rows longer than the picture: the rest untouched
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch * 144 * scale), 77);
        drawMessageLines(pixels.data(), pitch, scale, {"L1"});
        auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * scale * pitch + x * scale)]; };
        for (int y = 0; y < 137; ++y) {
            ASSERT_EQ(at(80, y), 77) << "y " << y;
        }
        for (int y = 137; y < 144; ++y) {
            for (int x = 0; x < 11; ++x) {
                EXPECT_EQ(at(x, y), expected[y - 137][x] == '#' ? 255 : 0) << "x " << x << " y " << y;
            }
            EXPECT_EQ(at(159, y), 0);
            EXPECT_EQ(pixels[static_cast<size_t>(y * scale * pitch + 160 * scale)], 77);
        }
        // Each pixel of the picture is a scale x scale block.
        EXPECT_EQ(pixels[static_cast<size_t>((138 * scale + scale - 1) * pitch + 2 * scale + scale - 1)],
                  255);
    }
}

}  // namespace
