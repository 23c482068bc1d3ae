#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Files are written in the user's 8-bit code page: the ANSI code page on
// Windows (UTF-8 itself where the user has chosen it for the system),
// Windows-1252 elsewhere (so a file written here is byte for byte the file the
// Windows program writes). Characters the code page lacks become its
// replacement ('?', or on Windows a look-alike the code page has). Nothing
// when the system cannot convert the text at all: the caller reports that
// rather than write an empty field.
std::optional<std::string> toAnsiCodePage(const std::string& utf8);
// The same, appended to out without a string of its own (the file writers'
// inner loops); false, with out unchanged, when the text cannot be converted.
bool appendAnsiCodePage(std::string& out, const std::string& utf8);
// The same, written at out, which has room for utf8.size() bytes; answers the
// end of what was written, or nullptr when the text cannot be converted or
// would need more room (only malformed UTF-8 grows, and the program makes
// none).
char* writeAnsiCodePage(char* out, const std::string& utf8);

// The columns a converted text takes in a fixed-pitch viewer: one a byte in
// an 8-bit or double-byte code page (a double-byte character is drawn twice
// as wide), one a character in UTF-8.
std::size_t ansiColumns(const char* converted, std::size_t size);

// The arguments WideCharToMultiByte gets for a code page: no flags, and '?'
// for the characters the code page lacks, except for the code pages for which
// Windows refuses a default character with ERROR_INVALID_PARAMETER (UTF-8,
// UTF-7, the ISO-2022 and ISCII families, HZ, GB18030, Symbol): they get none.
struct NarrowingArguments {
    unsigned long flags;
    const char* defaultChar;
};
NarrowingArguments narrowingArguments(unsigned codePage);

#ifdef _WIN32
// The conversion toAnsiCodePage calls, with WideCharToMultiByte's arguments,
// and the code page it converts into. Tests put a stand-in in its place (one
// that refuses what Windows refuses, or fails); null, or code page 0, puts the
// system's back (WideCharToMultiByte and GetACP()).
using WideToMultiByte = int (*)(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* out,
                                int outSize, const char* defaultChar, int* usedDefaultChar);
void setAnsiConversion(unsigned codePage, WideToMultiByte convert);
#endif

// The Windows-1252 encoder itself, whatever the platform.
std::string toWindows1252(const std::string& utf8);

// The way back, for texts the system hands over in the 8-bit code page
// (registry values): bytes the code page leaves undefined become U+FFFD.
std::string fromAnsiCodePage(const std::string& bytes);
std::string fromWindows1252(const std::string& bytes);
