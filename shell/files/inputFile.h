// Opening a file a program reads: never blocking in open (a named pipe that nobody writes would
// hang the run), and refusing at once what cannot be read as the reader needs.
#pragma once

#include <cstddef>
#include <string>

// What a reader takes besides a regular file.
enum InputStreams {
    INPUT_FILES_ONLY,  // a regular file only: the reader needs its size or reads it twice
    INPUT_PIPES_TOO,   // an anonymous pipe too (a shell's `<(...)`, standard input through `|`):
                       // the reader reads it once to its end
};

// Opens path for reading and returns a blocking descriptor, or -1 with why set to a one-line
// reason (a static text): the system's (missing, unreadable, a folder), or what the path is when it is not a
// file to read ("a named pipe, not a file", "a pipe, not a file", "a character device, not a
// file", "a block device, not a file", "a socket, not a file"). errno is the
// system's error then, or 0 when the file was refused for what it is.
int openInputFile(const char* path, InputStreams streams, const char*& why);

// Reads the whole of the file at path, opened as openInputFile opens it, into bytes: at most
// maxBytes, a longer one refused with tooLarge as the reason. Returns false with a one-line reason
// in error (bytes then left as they were).
bool readSmallFile(const std::string& path, InputStreams streams, size_t maxBytes,
                   const std::string& tooLarge, std::string& bytes, std::string& error);

// "1 byte", "0 bytes", "8192 bytes": a size in a message.
std::string byteCount(long long bytes);
