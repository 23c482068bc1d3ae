#pragma once

#include <string>

// Files are written in the user's 8-bit code page: the ANSI code page on
// Windows, Windows-1252 elsewhere (so a file written here is byte for byte the
// file the Windows program writes). Characters the code page lacks become '?'.
std::string toAnsiCodePage(const std::string& utf8);
// The same, appended to out without a string of its own (the file writers'
// inner loops).
void appendAnsiCodePage(std::string& out, const std::string& utf8);
// The same, written at out, which has room for utf8.size() bytes (never more
// are needed); answers the end of what was written.
char* writeAnsiCodePage(char* out, const std::string& utf8);

// The Windows-1252 encoder itself, whatever the platform.
std::string toWindows1252(const std::string& utf8);

// The way back, for texts the system hands over in the 8-bit code page
// (registry values): bytes the code page leaves undefined become U+FFFD.
std::string fromAnsiCodePage(const std::string& bytes);
std::string fromWindows1252(const std::string& bytes);
