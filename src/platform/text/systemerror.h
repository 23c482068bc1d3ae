#pragma once

// The system's own text for an error code, in UTF-8: on Windows a Windows
// error code (GetLastError) in the words of the system's language, on Linux
// an errno value. The C library of the Windows build knows only C error
// numbers and names Windows codes wrongly ("Input/output error" for access
// denied), hence this.

#include <string>

std::string systemErrorText(unsigned long code);
