#pragma once

// Writing a file the user keeps, durably: every format (the text report, the
// CSV file, the workbook) builds its bytes or has a library write them, and
// only this layer opens, renames and flushes. A save either leaves the new
// content on the disk under the target's name or leaves the user's old file
// as it was and says why. Plain C++ without Qt: it touches nothing of the
// program's, so it may run on any thread.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// A file name as the program hands it around (UTF-8) and as the system takes
// it (UTF-16 on Windows).
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& p);
// The C library's words for an errno value.
std::string errnoText(int error);

// How far a save on another thread is, and the user's wish that it stop.
// A save told to stop leaves the user's old file as it was (a pipe's reader
// has what it took by then).
struct SaveControl {
    std::atomic<std::size_t> written{0};
    std::atomic<bool> stop{false};
};

// Creates or replaces the file at path (UTF-8) with content; false, with the
// reason, when it could not, the user's old file then left as it was.
bool writeFileContent(const std::string& path, std::string_view content, std::string* reason = nullptr,
                      SaveControl* control = nullptr);

// For a file that a library writes itself, by its name: `produce` writes it
// under the temporary name it is given, beside the target, and answers
// whether it did. The file is then forced to the disk and renamed over the
// target. Only a plain file is replaced (`kind`, e.g. "a workbook", names
// what is refused otherwise); a failed or stopped one is removed and the old
// file left as it was. `going`, when given, is asked once more after the
// file is on the disk, just before it replaces anything: false stops it.
enum class ProduceResult { Written, Failed, Stopped };
using Producer = std::function<ProduceResult(const std::filesystem::path& temp, std::string& why)>;
ProduceResult writeProducedFile(const std::string& path, const char* kind, const Producer& produce,
                                std::string* reason = nullptr, const std::function<bool()>& going = {});

// Forces a folder's entries (a file made or renamed there) to the disk; 0 or
// the error. Windows keeps them in the file system's own journal: nothing to
// do there. A saved file counts as saved only after this.
int syncFolder(const std::filesystem::path& folder);

// For tests and benchmarks: called on the saving thread before each step of
// a save that goes to the disk (each piece written, each flush of a file or
// of a folder), with the file or folder and, for a write, the bytes of it
// already written. A slow disk or a crash in the middle of a save is played
// through it. An empty function removes it.
enum class FileStep { Write, Flush };
using FileLayerHook = std::function<void(FileStep step, const std::filesystem::path& file, std::size_t done)>;
void setFileLayerHook(FileLayerHook hook);
