/*
 * Reads a written workbook back from disk and checks it as a ZIP package, returning a text naming
 * the first fault found or an empty one. workbookPackageFault finds the directory at the file's
 * end and collects its entries. It has unpack inflate and checksum every part, then checks the
 * parts' endings, the required parts, those listed in [Content_Types].xml and each worksheet's
 * rows against the caller's counts. The file and every unpacked part are held in memory at once.
 */
#include "datalog/workbookpackage.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// A part is read whole; a full store's sheet is a few megabytes. Anything
// far larger than a workbook of this program can be is not one of its own.
constexpr std::uint64_t LargestPart = std::uint64_t(256) << 20;

// Little-endian reads, as ZIP stores its fields: bytes 50 4B 05 06 give 0x06054b50.
std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

// Appends to into rather than replacing it; false when the file cannot be opened or a read fails
// part way.
bool readWhole(const std::filesystem::path& file, std::string& into)
{
#ifdef _WIN32
    std::FILE* f = _wfopen(file.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(file.c_str(), "rb");
#endif
    if (!f)
        return false;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        into.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// A directory entry's compression method, CRC-32, packed and unpacked sizes, and the offset of the
// part's local header.
struct Entry {
    std::uint32_t method, crc, packed, size, local;
};

// The part's bytes, unpacked and checked against its checksum; false when
// they are not what the directory says.
bool unpack(const std::string& zip, const Entry& e, std::string& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(zip.data());
    if (std::uint64_t(e.local) + 30 > zip.size() || le32(bytes + e.local) != 0x04034b50)
        return false;
    // The data follows the local header's 30 fixed bytes and the name and extra-field lengths read
    // from that local header itself.
    const std::uint64_t start = std::uint64_t(e.local) + 30 + le16(bytes + e.local + 26) + le16(bytes + e.local + 28);
    if (start + e.packed > zip.size() || e.size > LargestPart)
        return false;
    // Sized from the directory, so a part that inflates to more or fewer bytes fails the check
    // below.
    out.assign(e.size, '\0');
    if (e.method == 0) {
        if (e.packed != e.size)
            return false;
        std::memcpy(out.data(), zip.data() + start, e.size);
    } else if (e.method == 8) {
        z_stream z{};
        // Negative window bits: raw deflate data with no zlib header, as ZIP parts hold it.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        z.next_in = const_cast<Bytef*>(bytes + start);
        z.avail_in = e.packed;
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = e.size;
        const int ended = inflate(&z, Z_FINISH);
        const bool whole = ended == Z_STREAM_END && z.total_out == e.size;
        inflateEnd(&z);
        if (!whole)
            return false;
    } else {
        return false;
    }
    // The checksum is taken over the unpacked bytes and must equal the directory's CRC.
    return crc32(0L, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) == e.crc;
}

// The text ends with this closing tag, give or take white space after it.
bool endsWith(std::string_view text, std::string_view tag)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    return text.size() >= tag.size() && text.substr(text.size() - tag.size()) == tag;
}

std::int64_t count(std::string_view text, std::string_view what)
{
    std::int64_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

std::string workbookPackageFault(const std::filesystem::path& file, const std::vector<std::int64_t>& rows)
{
    std::string zip;
    if (!readWhole(file, zip))
        return "it cannot be read back";
    const auto* bytes = reinterpret_cast<const unsigned char*>(zip.data());
    // The end of the central directory: 22 bytes, after at most a 64 KB comment.
    std::size_t end = std::string::npos;
    // Scans backwards from the last place a 22-byte record fits; a file under 22 bytes skips the
    // loop and has no directory.
    for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 : 0; zip.size() >= 22; --at) {
        if (le32(bytes + at) == 0x06054b50) {
            end = at;
            break;
        }
        // Stops at the file's start or once the record could no longer be followed by a comment of
        // 65535 bytes, the most its length field holds.
        if (at == 0 || zip.size() - at > 22 + 0xFFFF)
            break;
    }
    if (end == std::string::npos)
        return "it is no complete package (no directory at its end)";
    const std::uint32_t entries = le16(bytes + end + 10);
    std::uint64_t at = le32(bytes + end + 16);
    std::map<std::string, Entry> parts;
    for (std::uint32_t k = 0; k < entries; ++k) {
        // The 46 fixed bytes of a directory entry must end before the end record.
        if (at + 46 > end || le32(bytes + at) != 0x02014b50)
            return "its directory is cut short";
        const std::uint32_t nameLength = le16(bytes + at + 28);
        if (at + 46 + nameLength > end)
            return "its directory is cut short";
        const std::string name(zip.data() + at + 46, nameLength);
        parts[name] = Entry{le16(bytes + at + 10), le32(bytes + at + 16), le32(bytes + at + 20), le32(bytes + at + 24),
                            le32(bytes + at + 42)};
        // Each entry is 46 bytes plus its name, extra-field and comment lengths.
        at += 46 + nameLength + le16(bytes + at + 30) + le16(bytes + at + 32);
    }

    std::map<std::string, std::string> texts;
    for (const auto& [name, entry] : parts) {
        std::string text;
        if (!unpack(zip, entry, text))
            return "its part " + name + " is damaged";
        if (text.empty())
            return "its part " + name + " is empty";
        if (!endsWith(text, ">"))
            return "its part " + name + " is cut short";
        texts.emplace(name, std::move(text));
    }
    for (const char* needed : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/worksheets/sheet1.xml"})
        if (!texts.count(needed))
            return std::string("its part ") + needed + " is missing";
    const std::string& types = texts["[Content_Types].xml"];
    if (!endsWith(types, "</Types>"))
        return "its part [Content_Types].xml is cut short";
    // from skips the 11 characters of PartName="/, slash included, so the name matches the
    // package's entry names, which have no leading slash.
    for (std::size_t k = types.find("PartName=\"/"); k != std::string::npos; k = types.find("PartName=\"/", k + 1)) {
        const std::size_t from = k + 11;
        const std::size_t to = types.find('"', from);
        if (to == std::string::npos)
            break;
        const std::string part = types.substr(from, to - from);
        if (!texts.count(part))
            return "its part " + part + " is missing";
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string name = "xl/worksheets/sheet" + std::to_string(k + 1) + ".xml";
        const auto part = texts.find(name);
        if (part == texts.end())
            return "its part " + name + " is missing";
        const std::string what = k == 0 ? "its sheet" : "its sheet " + std::to_string(k + 1);
        if (!endsWith(part->second, "</worksheet>"))
            return what + " is cut short";
        // Each written row opens with "<row "; a sheet cut short shows a different count than the
        // caller expected.
        const std::int64_t found = count(part->second, "<row ");
        if (found != rows[k])
            return what + " has " + std::to_string(found) + " rows instead of " + std::to_string(rows[k]);
    }
    return {};
}
