#include "store/journalformat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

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

} // namespace

std::uint32_t crc32Of(const char* data, std::size_t size)
{
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

constexpr char Magic[8] = {'B', 'R', 'V', 'J', 'R', 'N', 'L', '\0'};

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
    bool get8(std::uint8_t& v)
    {
        std::uint64_t w = 0;
        if (!getN(1, w))
            return false;
        v = std::uint8_t(w);
        return true;
    }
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

// Behind the texts, version 2 keeps the reception time (its milliseconds,
// offset and whether there is one) and the reading's decimals.
constexpr std::uint8_t HasReceptionTime = 1;

bool decodePayload(const char* data, std::size_t size, std::uint32_t version, SampleRecord& r)
{
    Reader in(data, size);
    std::uint32_t no = 0;
    std::uint64_t bits = 0;
    if (!in.get32(no) || !in.get64(bits) || !in.getText(r.trh_text) || !in.getText(r.time_text)
        || !in.getText(r.unit_text) || !in.getText(r.data_text))
        return false;
    r.no = std::int32_t(no);
    std::memcpy(&r.value, &bits, sizeof bits);
    r.received.reset();
    r.decimals = -1;
    if (version >= 2) {
        std::uint64_t ms = 0;
        std::uint32_t offset = 0;
        std::uint8_t flags = 0, decimals = 0;
        if (!in.get64(ms) || !in.get32(offset) || !in.get8(flags) || !in.get8(decimals))
            return false;
        if (flags & HasReceptionTime)
            r.received = ReceptionTime{std::int64_t(ms), std::int32_t(offset)};
        r.decimals = std::int8_t(decimals);
    }
    return in.atEnd();
}

std::uint32_t read32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
    return v;
}

} // namespace

std::string journalHeader(std::uint32_t version)
{
    std::string h(Magic, sizeof Magic);
    put32(h, version);
    put32(h, 0);
    return h;
}

std::string journalRecord(const SampleRecord& s, std::uint32_t version)
{
    std::string payload;
    payload.reserve(12 + 16 + 14 + s.trh_text.size() + s.time_text.size() + s.unit_text.size() + s.data_text.size());
    put32(payload, std::uint32_t(s.no));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &s.value, sizeof bits);
    put64(payload, bits);
    putText(payload, s.trh_text);
    putText(payload, s.time_text);
    putText(payload, s.unit_text);
    putText(payload, s.data_text);
    if (version >= 2) {
        const ReceptionTime t = s.received.value_or(ReceptionTime{});
        put64(payload, std::uint64_t(t.utc_ms));
        put32(payload, std::uint32_t(t.offset_s));
        payload.push_back(char(s.received ? HasReceptionTime : 0));
        payload.push_back(char(s.decimals));
    }
    std::string record;
    record.reserve(8 + payload.size());
    put32(record, std::uint32_t(payload.size()));
    put32(record, crc32Of(payload.data(), payload.size()));
    record += payload;
    return record;
}

std::string journalStoppedAt(std::int32_t firstMissing)
{
    std::string bytes;
    put32(bytes, std::uint32_t(firstMissing));
    return bytes;
}

namespace {

// A whole record at pos whose length is plausible, whose CRC matches and
// whose payload decodes, whatever its number.
bool goodRecordAt(const std::string& bytes, std::size_t pos, std::uint32_t version, SampleRecord& r)
{
    if (bytes.size() - pos < 8)
        return false;
    const std::uint32_t length = read32(bytes.data() + pos);
    if (length < JournalSmallestPayload || length > JournalLargestPayload || length > bytes.size() - pos - 8)
        return false;
    const char* payload = bytes.data() + pos + 8;
    return crc32Of(payload, length) == read32(bytes.data() + pos + 4) && decodePayload(payload, length, version, r);
}

// What the bytes from pos on are, pos being where the first bad record starts.
JournalContents::Damage classifyRest(const std::string& bytes, std::size_t pos, std::uint32_t version)
{
    std::size_t end = bytes.size();
    while (end > pos && bytes[end - 1] == '\0')
        --end;
    // Only zeros: the file grew but its last blocks never reached the disk.
    if (end == pos)
        return JournalContents::IncompleteTail;
    SampleRecord r;
    for (std::size_t q = pos + 1; q + 8 <= bytes.size(); ++q)
        if (goodRecordAt(bytes, q, version, r))
            return JournalContents::DamagedMiddle;
    // One record cut short (its length field itself, or a plausible length
    // that runs to the end), perhaps with zeros behind it.
    if (end - pos < 8)
        return JournalContents::IncompleteTail;
    const std::uint32_t length = read32(bytes.data() + pos);
    if (length >= JournalSmallestPayload && length <= JournalLargestPayload && pos + 8 + length >= end)
        return JournalContents::IncompleteTail;
    return JournalContents::DamagedMiddle;
}

} // namespace

JournalContents readJournal(const std::string& bytes)
{
    JournalContents c;
    if (bytes.size() < JournalHeaderSize) {
        // A header cut short is a journal created just before the end.
        const std::size_t n = std::min(bytes.size(), sizeof Magic);
        if (std::memcmp(bytes.data(), Magic, n) != 0) {
            c.readable = false;
            c.otherFormat = true;
            c.unreadableReason = "it is not a journal of this version of Brevanti";
        }
        return c;
    }
    if (std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) {
        c.readable = false;
        c.otherFormat = true;
        c.unreadableReason = "it is not a journal of this version of Brevanti";
        return c;
    }
    const std::uint32_t version = read32(bytes.data() + 8);
    if (version < JournalOldestVersion || version > JournalVersion) {
        c.readable = false;
        c.otherFormat = true;
        c.unreadableReason = "its format version is " + std::to_string(version) + ", this program reads versions "
                             + std::to_string(JournalOldestVersion) + " to " + std::to_string(JournalVersion);
        return c;
    }
    c.version = version;
    c.stoppedAt = std::int32_t(read32(bytes.data() + JournalStoppedAtOffset));
    std::size_t pos = JournalHeaderSize;
    c.goodLength = pos;
    std::vector<std::uint64_t> ends; // of each sample's record
    // Where the reader went on behind damage: the number of the sample
    // before it (0: none) and of the sample it went on with.
    struct Gap {
        std::int32_t before, after;
    };
    std::vector<Gap> gaps;
    // The number of the last sample taken, as the file numbers it.
    std::int32_t last = 0;
    // A record that may follow the last one: the next number, or 1, which
    // starts the journal over (the store was emptied and the cut failed).
    auto follows = [&last](const SampleRecord& r, bool afterDamage) {
        return r.no == 1 || ((afterDamage ? r.no > last : r.no == last + 1) && r.no <= SampleCapacity);
    };
    auto take = [&](SampleRecord&& r) {
        if (r.no == 1) {
            c.samples.clear();
            ends.clear();
            gaps.clear();
        }
        last = r.no;
        c.samples.push_back(std::move(r));
        pos += 8 + read32(bytes.data() + pos);
        ends.push_back(pos);
        c.goodLength = pos;
    };
    while (pos < bytes.size()) {
        SampleRecord r;
        if (goodRecordAt(bytes, pos, version, r) && follows(r, false)) {
            take(std::move(r));
            continue;
        }
        // Damage, or a write cut short: one bad record must not cost the
        // good ones behind it. The reader goes on at the next good record
        // that can follow (a higher number, or 1), if there is one.
        std::size_t next = pos;
        SampleRecord behind;
        while (next + 8 <= bytes.size() && !(goodRecordAt(bytes, next, version, behind) && follows(behind, true)))
            ++next;
        if (next + 8 > bytes.size()) {
            c.tailDamage = classifyRest(bytes, pos, version);
            break;
        }
        gaps.push_back({last, behind.no});
        pos = next;
        take(std::move(behind));
    }
    // Records from the missing sample on belong to a store that was emptied
    // while the file could not be cut back: not samples of the store.
    if (c.stoppedAt > 0) {
        bool cut = false;
        while (!c.samples.empty() && c.samples.back().no >= c.stoppedAt) {
            c.samples.pop_back();
            ends.pop_back();
            cut = true;
        }
        if (cut)
            c.tailDamage = JournalContents::None;
        while (!gaps.empty() && gaps.back().after >= c.stoppedAt)
            gaps.pop_back();
        if (c.samples.empty())
            c.goodLength = JournalHeaderSize;
        else
            c.goodLength = ends.back();
    }
    for (const Gap& g : gaps)
        c.skipped += g.after - g.before - 1;
    c.damage = gaps.empty() ? c.tailDamage : JournalContents::DamagedMiddle;
    // The store numbers its samples by their place: the ones behind a gap
    // close it up.
    if (!gaps.empty())
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            c.samples[i].no = std::int32_t(i + 1);
    return c;
}
