#pragma once
// Files a user names (configuration and points files, the password file, the
// settings file, trace and capture files). Only a regular file is read or
// appended to, and nothing waits to find out: a named pipe would block the
// open until someone writes to it, and a device may act on being opened.
#include <cstddef>
#include <string>

// What a file read in full may hold; a larger file is refused.
constexpr size_t kMaxInputFileBytes = 16u << 20;

// Opens a file to read. A named pipe, a device or a socket is refused at
// once ("not a regular file"), a folder with the system's reason, before it is
// opened; a link to a regular file is followed. Returns the descriptor
// (close-on-exec, reads block as usual), or -1 with error "PATH: reason".
int OpenInputFile(const std::string& path, std::string& error);

// The whole file, opened as OpenInputFile does; false with error
// "PATH: reason".
bool ReadInputFile(const std::string& path, std::string& contents, std::string& error,
                   size_t maxBytes = kMaxInputFileBytes);

// Opens a file to append to (created when missing), by the same rules as
// OpenInputFile. Returns the descriptor or -1 with error "PATH: reason".
int OpenAppendFile(const std::string& path, std::string& error);

// Whether something other than a regular file is at path (a link is
// followed): what a save must not replace. pReason gets "PATH: reason".
bool IsNonRegularFile(const std::string& path, std::string* pReason = nullptr);

// A path as a message shows it: control characters and the backslash
// escaped as in C ("\n", "\t", "\x1b", "\\"), so one message stays one line
// and the name shown is the name used.
std::string PathForMessage(const std::string& path);
