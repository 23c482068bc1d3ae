#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/savefile.h"
#include "platform/text/regional.h"
#include "store/store.h"

// The text report and the CSV file of samples 1 to SampleCount, in the user's
// 8-bit code page. Both create or replace the file at path (the path itself
// is UTF-8) through the save layer (platform/files) and answer false, with
// the reason, when it could not be written; the user's old file is then left
// as it was.
bool writeTextReport(const std::string& path, const std::string& title, std::string* reason = nullptr);
bool writeCsvFile(const std::string& path, std::string* reason = nullptr);

// The same in two halves, so that the bytes are taken from the store on the
// user-interface thread and written on another: the store may change as soon
// as the content is built.
class FileContent {
public:
    explicit FileContent(std::string text) : text_(std::move(text)) {}
    FileContent(std::unique_ptr<char[]> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
    std::string_view view() const { return bytes_ ? std::string_view(bytes_.get(), size_) : std::string_view(text_); }

private:
    std::string text_;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};
// Nothing, with the reason, when a text cannot be converted to the code page.
std::optional<FileContent> textReportContent(const std::string& title, std::string* reason = nullptr);
std::optional<FileContent> csvFileContent(std::string* reason = nullptr);

// What a file of the store is made of, as it is when the save begins: taken
// on the user-interface thread in one pass of copies (a full store in about
// 20 ms), so that the file is built from it on another thread while
// frames and "new" change the store. Building a full store's text report
// takes longer than the window may be away from its events.
struct StoreSnapshot {
    std::vector<SampleRecord> samples; // samples 1 to SampleCount, oldest first
    RegionalSettings::DateTime now;    // the report's heading
    static StoreSnapshot take();
};
// The same bytes as above, from a snapshot; they touch nothing else of the
// program's, so they may run on any thread.
std::optional<FileContent> textReportContent(const std::string& title, const StoreSnapshot& from,
                                             std::string* reason = nullptr);
std::optional<FileContent> csvFileContent(const StoreSnapshot& from, std::string* reason = nullptr);
// About the size of those files, for a save's progress before they are
// built: the texts' lengths laid out as the files lay them (a text that the
// code page writes in fewer bytes makes the file a little smaller).
std::size_t textReportSize(const std::string& title, const StoreSnapshot& from);
std::size_t csvFileSize(const StoreSnapshot& from);

// For tests: called on the thread that builds a file's content (the text
// report, the CSV file) before its first sample and before every
// ContentHookEvery-th after, with the number of samples built so far. A
// build slow enough to be felt is played through it. An empty function
// removes it.
inline constexpr std::int32_t ContentHookEvery = 1000;
using ContentHook = std::function<void(std::int32_t built)>;
void setContentHook(ContentHook hook);
