// The shared output writer: where a path leads, what it never replaces, and which named files are
// one file; and the opening of a file read.
#include "shell/files/outputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/files/inputFile.h"
#include "tests/shellTestFiles.h"

namespace {

// fputs returns a negative number on failure, so the result is the verdict a body hands back to
// writeOutputFile.
bool writeText(FILE* file, const char* text) {
    return std::fputs(text, file) >= 0;
}

// Takes the file's bytes unchanged into a string, so a test can compare the whole content at once.
std::string readText(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A body that has already written something and then reports failure must cost nothing: the old
// content stands and the folder holds the same single name as before.
TEST(OutputFile, AFailedBodyLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const std::string path = folder.file("out.txt");
    writeFile(path, {'o', 'l', 'd'});
    std::string error;
    // The text is written first and the result is then false whatever writeText returned, which
    // gives a half-written output.
    EXPECT_FALSE(writeOutputFile(
        path, [](FILE* file) { return writeText(file, "half") && false; }, error));
    EXPECT_EQ(error, "write failed");
    EXPECT_EQ(readText(path), "old");
    // The listing must equal a list of exactly one name, so a leftover temporary would show up as
    // a second entry and fail the comparison.
    EXPECT_EQ(std::vector<std::string>(1, "out.txt"), [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }());
}

TEST(OutputFile, KeepExistingNeverReplacesAFileOrALink) {
    TempFolder folder;
    writeFile(folder.file("taken.png"), {'o', 'l', 'd'});
    // The target does not exist, so a check that follows links would take the name for free. The
    // access call below confirms that nothing was created through the link.
    symlink("nowhere", folder.file("link.png").c_str());
    const auto body = [](FILE* file) { return writeText(file, "new"); };
    for (const char* name : {"taken.png", "link.png"}) {
        std::string error;
        bool existed = false;
        EXPECT_FALSE(writeOutputFile(folder.file(name), body, error, true, existed)) << name;
        EXPECT_TRUE(existed) << name;
    }
    EXPECT_EQ(readText(folder.file("taken.png")), "old");
    EXPECT_EQ(access(folder.file("nowhere").c_str(), F_OK), -1);

    std::string error;
    // Starts as true, the opposite of the loop above, so the expectation holds only if the call
    // itself clears it.
    bool existed = true;
    EXPECT_TRUE(writeOutputFile(folder.file("free.png"), body, error, true, existed)) << error;
    EXPECT_FALSE(existed);
    EXPECT_EQ(readText(folder.file("free.png")), "new");
}

TEST(OutputFile, AFifoIsWrittenStraightAndOneNobodyReadsIsRefused) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    const auto body = [](FILE* file) { return writeText(file, "through"); };
    EXPECT_FALSE(writeOutputFile(fifo, body, error));
    EXPECT_EQ(error, "a named pipe that no process reads");

    // A nonblocking open for reading returns at once even with no writer, and from here on the
    // pipe has a reader, so the same call that was refused above now goes through.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(writeOutputFile(fifo, body, error)) << error;
    char got[16] = {};
    // "through" is 7 bytes. The zeroed 16-byte array leaves a terminator after them for the string
    // comparison.
    EXPECT_EQ(read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    close(reader);
}

// /dev/full refuses every write with ENOSPC. A text this short can sit in the stdio buffer, so the
// body may succeed and the error appear only when the buffer is flushed.
TEST(OutputFile, ADeviceThatFailsGivesItsReason) {
    std::string error;
    EXPECT_FALSE(writeOutputFile(
        "/dev/full", [](FILE* file) { return writeText(file, "x"); }, error));
    EXPECT_EQ(error, std::strerror(ENOSPC));
}

TEST(OutputFile, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    std::fflush(nullptr);
    // Descriptors 0 and 2 are closed in a child so that the test process keeps its own. The child
    // reports through its exit status, 0 for success.
    pid_t child = fork();
    if (child == 0) {
        close(0);
        close(2);
        bool guarded = guardStandardDescriptors();
        struct stat zero, two, null;
        // st_rdev identifies the device itself, so equal values show that both descriptors lead to
        // the null device. fstat fails on a descriptor that is still closed.
        bool onNull = stat("/dev/null", &null) == 0 && fstat(0, &zero) == 0 && fstat(2, &two) == 0 &&
                      zero.st_rdev == null.st_rdev && two.st_rdev == null.st_rdev;
        // _exit leaves without running the exit handlers and stdio flushing inherited from the
        // test process.
        _exit(guarded && onNull ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a reader is given: a file is read, a pipe only by readers that take a stream, and nothing
// waits for a writer or reads a device.
TEST(InputFile, OnlyFilesAndWhereTakenPipesAreOpened) {
    TempFolder folder;
    writeFile(folder.file("file"), {1, 2});
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // On Linux this path opens the pipe's read end by name, which lets a pipe without a file name
    // go through a function that takes a path.
    const std::string anonymous = "/proc/self/fd/" + std::to_string(ends[0]);
    struct Case {
        std::string path;
        const char* filesOnly;  // the reason, or null: opened
        const char* pipesToo;
    };
    const Case cases[] = {
        {folder.file("file"), nullptr, nullptr},
        {folder.file("missing"), std::strerror(ENOENT), std::strerror(ENOENT)},
        {folder.path(), std::strerror(EISDIR), std::strerror(EISDIR)},
        {fifo, "a named pipe, not a file", "a named pipe, not a file"},
        {anonymous, "a pipe, not a file", nullptr},
        {"/dev/null", "a character device, not a file", "a character device, not a file"},
    };
    for (const Case& c : cases) {
        for (InputStreams streams : {INPUT_FILES_ONLY, INPUT_PIPES_TOO}) {
            const char* expected = streams == INPUT_FILES_ONLY ? c.filesOnly : c.pipesToo;
            const char* why = nullptr;
            int fd = openInputFile(c.path.c_str(), streams, why);
            EXPECT_EQ(fd >= 0, expected == nullptr) << c.path;
            if (fd >= 0) {
                // A descriptor left nonblocking would make a read from an empty pipe fail with
                // EAGAIN instead of waiting for data.
                EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path << ": reads block again";
                close(fd);
            } else if (expected != nullptr) {
                EXPECT_STREQ(why, expected) << c.path;
            }
        }
    }
    close(ends[0]);
    close(ends[1]);
    // Only a count of 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(byteCount(1), "1 byte");
    EXPECT_EQ(byteCount(0), "0 bytes");
}

TEST(NamedFiles, OutputsThatAreAnInputOrAnotherOutputAreRefused) {
    TempFolder folder;
    writeFile(folder.file("ref.png"), {1});
    symlink("ref.png", folder.file("link.png").c_str());
    const std::string ref = folder.file("ref.png");
    struct Case {
        const char* name;
        // In the cases below, the first flag of each entry is set for an input and the second for
        // an output.
        std::vector<NamedFile> files;
        bool refused;
    };
    // Files are matched by where the path leads, not by spelling: "./o.json" and "o.json" clash
    // although neither exists yet. Sharing is accepted between two inputs, and between two outputs
    // on a device.
    const Case cases[] = {
        {"input as output", {{"--expect", ref, true, false}, {"--diff", ref, false, true}}, true},
        {"link to the input",
         {{"--expect", ref, true, false}, {"--diff", folder.file("link.png"), false, true}},
         true},
        {"new file spelled twice",
         {{"--state", folder.file("o.json"), false, true},
          {"--memory", folder.file("./o.json"), false, true}},
         true},
        {"new file through a link",
         {{"--state", folder.file("n.json"), false, true},
          {"--memory", folder.file("to-n.json"), false, true}},
         true},
        {"two inputs", {{"the ROM", ref, true, false}, {"--expect", ref, true, false}}, false},
        {"two different outputs",
         {{"--state", folder.file("a"), false, true}, {"--memory", folder.file("b"), false, true}},
         false},
        {"a device twice",
         {{"--state", "/dev/null", false, true}, {"--memory", "/dev/null", false, true}},
         false},
    };
    // The table holds only path strings, so the link is needed just before the checks run. Its
    // target n.json is never created, so the clash must be found through a dangling link.
    symlink("n.json", folder.file("to-n.json").c_str());
    for (const Case& c : cases) {
        std::string error;
        // checkNamedFiles returns true when the set is accepted, hence the negation.
        EXPECT_EQ(!checkNamedFiles(c.files, error), c.refused) << c.name << ": " << error;
    }
    std::string error;
    // The message names the offending output and its path first, then the option that already
    // holds the file.
    checkNamedFiles(cases[0].files, error);
    EXPECT_EQ(error, "--diff '" + ref + "': that is the file given to --expect");
}

}  // namespace
