// The one way both programs write files: where the path leads, never half-written, never over a
// link, a device or a file the same run reads or writes under another name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where they were closed, so that no file
// opened later takes one of them and receives the program's report or messages. Call it first in
// main, before anything opens a file. Returns false when /dev/null cannot be opened.
bool guardStandardDescriptors();

// Whether descriptor fd (0, 1 or 2) was closed when guardStandardDescriptors ran: an output asked
// to go there is refused ("standard output is closed") rather than lost on /dev/null.
bool standardDescriptorWasClosed(int fd);

// An output being written (the rules are beside the writer, in outputFile.cpp). A regular file (or
// a new one) is written into a temporary file in the folder of the file the path leads to
// (symbolic links followed) and renamed over it once complete; a character device, FIFO or pipe is
// written straight, with no temporary file.
struct OutputFile {
    std::string path;       // as given
    std::string target;     // where the path leads, links followed
    int folder = -1;        // target's folder, open while a temporary file is in it
    std::string temporary;  // the temporary file's name in folder; empty when written straight or done
    FILE* file = nullptr;   // what the content goes into
    bool stream = false;    // a character device, FIFO or pipe, written in place with no temporary
    bool keepExisting = false;
    bool existed = false;  // keepExisting refused: something is already at path
};

// Opens output for writing to path. With keepExisting, anything already at path (a link too) is
// left alone: this call or finishOutputFile fails and sets output.existed. Returns false with a
// one-line reason in error.
bool beginOutputFile(const std::string& path, bool keepExisting, OutputFile& output, std::string& error);

// Flushes and closes the content and moves it into place. Returns false with a one-line reason in
// error; the temporary file is then removed and an existing file keeps its content.
bool finishOutputFile(OutputFile& output, std::string& error);

// Closes the content and removes the temporary file: nothing changes at path.
void abandonOutputFile(OutputFile& output);

// Writes a whole file where `path` leads through `body`, by beginOutputFile and finishOutputFile:
// links followed to their target, character devices, FIFOs and pipes written straight, otherwise
// a temporary file beside the target, synced and renamed into place; a replaced regular file keeps
// its owner, permissions, ACL and extended attributes, one with several hard links is written in
// place. body returns false when its writing failed. Returns false with a one-line reason in
// `error`.
bool writeOutputFile(const std::string& path, const std::function<bool(FILE*)>& body, std::string& error);

// The same, with keepExisting: a file already at path is never replaced; existed tells that this
// was why it failed (the caller may pick another name).
bool writeOutputFile(const std::string& path, const std::function<bool(FILE*)>& body, std::string& error,
                     bool keepExisting, bool& existed);

// A file named on a command line, and whether the run reads it, writes it, or both.
struct NamedFile {
    std::string option;  // the option that names it ("--expect"), or what it is ("the ROM")
    std::string path;
    bool read;
    bool written;
};

// Refuses a written file that is also read, or written under another entry: files are compared
// by what they are (device and inode for existing files, the resolved path for new ones), so
// "o.png" and "./o.png" or a link and its target are the same. Character devices, FIFOs and
// sockets are streams, written in turn, and never refused. Returns false with error naming both
// options.
bool checkNamedFiles(const std::vector<NamedFile>& files, std::string& error);
