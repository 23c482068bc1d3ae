#include "store/journalformat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char Magic[8] = {'B', 'R', 'V', 'J', 'R', 'N', 'L', '\0'};
// No record of this program comes near it; a length beyond it is damage.
constexpr std::uint32_t LargestRecord = 1 << 20;

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const char* data, std::size_t size)
{
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putText(std::string& out, const std::string& text)
{
    put32(out, std::uint32_t(text.size()));
    out += text;
}

// Reads little-endian numbers and texts from a payload, refusing to run past
// its end.
class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
    bool get32(std::uint32_t& v)
    {
        std::uint64_t w = 0;
        if (!getN(4, w))
            return false;
        v = std::uint32_t(w);
        return true;
    }
    bool get64(std::uint64_t& v) { return getN(8, v); }
    bool getText(std::string& text)
    {
        std::uint32_t n = 0;
        if (!get32(n) || n > size_ - pos_)
            return false;
        text.assign(data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    bool getN(int n, std::uint64_t& v)
    {
        if (size_ - pos_ < std::size_t(n))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint64_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
        pos_ += n;
        return true;
    }
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool decodePayload(const char* data, std::size_t size, SampleRecord& r)
{
    Reader in(data, size);
    std::uint32_t no = 0;
    std::uint64_t bits = 0;
    if (!in.get32(no) || !in.get64(bits) || !in.getText(r.trh_text) || !in.getText(r.time_text)
        || !in.getText(r.unit_text) || !in.getText(r.data_text) || !in.atEnd())
        return false;
    r.no = std::int32_t(no);
    std::memcpy(&r.value, &bits, sizeof bits);
    return true;
}

std::uint32_t read32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
    return v;
}

} // namespace

std::string journalHeader()
{
    std::string h(Magic, sizeof Magic);
    put32(h, JournalVersion);
    put32(h, 0);
    return h;
}

std::string journalRecord(const SampleRecord& s)
{
    std::string payload;
    payload.reserve(12 + 16 + s.trh_text.size() + s.time_text.size() + s.unit_text.size() + s.data_text.size());
    put32(payload, std::uint32_t(s.no));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &s.value, sizeof bits);
    put64(payload, bits);
    putText(payload, s.trh_text);
    putText(payload, s.time_text);
    putText(payload, s.unit_text);
    putText(payload, s.data_text);
    std::string record;
    record.reserve(8 + payload.size());
    put32(record, std::uint32_t(payload.size()));
    put32(record, crc32(payload.data(), payload.size()));
    record += payload;
    return record;
}

JournalContents readJournal(const std::string& bytes)
{
    JournalContents c;
    if (bytes.size() < JournalHeaderSize) {
        // A header cut short is a journal created just before the end.
        const std::size_t n = std::min(bytes.size(), sizeof Magic);
        if (std::memcmp(bytes.data(), Magic, n) != 0) {
            c.readable = false;
            c.unreadableReason = "it is not a journal of Brevanti";
        }
        return c;
    }
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
        c.readable = false;
        c.unreadableReason = "it is not a journal of Brevanti";
        return c;
    }
    const std::uint32_t version = read32(bytes.data() + 8);
    if (version != JournalVersion) {
        c.readable = false;
        c.unreadableReason = "its format version is " + std::to_string(version) + ", this program reads version "
                             + std::to_string(JournalVersion);
        return c;
    }
    std::size_t pos = JournalHeaderSize;
    c.goodLength = pos;
    while (pos < bytes.size()) {
        const std::size_t left = bytes.size() - pos;
        if (left < 8) {
            c.damage = JournalContents::IncompleteTail;
            break;
        }
        const std::uint32_t length = read32(bytes.data() + pos);
        const std::uint32_t crc = read32(bytes.data() + pos + 4);
        if (length > LargestRecord) {
            c.damage = JournalContents::DamagedMiddle;
            break;
        }
        if (length > left - 8) {
            c.damage = JournalContents::IncompleteTail;
            break;
        }
        const char* payload = bytes.data() + pos + 8;
        const std::size_t end = pos + 8 + length;
        SampleRecord r;
        const std::int32_t next = std::int32_t(c.samples.size()) + 1;
        const bool good = crc32(payload, length) == crc && decodePayload(payload, length, r)
                          && (r.no == 1 || (r.no == next && next <= SampleCapacity));
        if (!good) {
            // A bad record that ends the file is a write cut short; one with
            // more behind it is damage in the middle.
            c.damage = end == bytes.size() ? JournalContents::IncompleteTail : JournalContents::DamagedMiddle;
            break;
        }
        if (r.no == 1)
            c.samples.clear();
        c.samples.push_back(std::move(r));
        pos = end;
        c.goodLength = pos;
    }
    return c;
}
