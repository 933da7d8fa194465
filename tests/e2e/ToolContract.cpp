/*
 * Builds the day shared by the tool contract tests and makes altered copies of its texts and
 * captures. GenerateDay runs once, before the suite's first test, and the day is deleted after the
 * last, so the fixture's accessors work just between those two points. The helpers return new
 * strings and leave their input as it was.
 */
#include "ToolContract.h"

#include <algorithm>
#include <cstring>
#include <regex>

#include "GeneratedDays.h"

namespace rook::e2e {

ScratchDir* ToolContract::day_ = nullptr;
std::vector<std::string>* ToolContract::configs_ = nullptr;

void ToolContract::SetUpTestSuite() {
    day_ = new ScratchDir;
    configs_ = new std::vector<std::string>(GenerateDay(
        day_->Path(),
        {"--datagrams", "200", "--channel", "0:all:recv", "--channel", "1:IF,IO:norecv"}));
}

void ToolContract::TearDownTestSuite() {
    delete configs_;
    delete day_;
}

// Matches the key at a line start and replaces up to the line end; without a match the text comes
// back unchanged. The key is read as a regex and a '$' in the value as a format sign.
std::string WithKey(const std::string& config, const std::string& key, const std::string& value) {
    return std::regex_replace(config, std::regex("(^|\\n)" + key + "=[^\\n]*"),
                              "$1" + key + "=" + value);
}

std::string WithSnapLength(const std::string& pcap, uint32_t snap_length, size_t* cut) {
    // Host-order fields, as libpcap writes them.
    constexpr size_t kFileHeaderSize = 24;
    constexpr size_t kSnapLengthOffset = 16;
    constexpr size_t kRecordHeaderSize = 16;
    constexpr size_t kCapturedLengthOffset = 8;
    std::string out = pcap.substr(0, kFileHeaderSize);
    std::memcpy(out.data() + kSnapLengthOffset, &snap_length, sizeof snap_length);
    size_t cut_frames = 0;
    for (size_t at = kFileHeaderSize; at + kRecordHeaderSize <= pcap.size();) {
        std::string header = pcap.substr(at, kRecordHeaderSize);
        uint32_t captured = 0;
        std::memcpy(&captured, header.data() + kCapturedLengthOffset, sizeof captured);
        const uint32_t kept = std::min(captured, snap_length);
        if (kept < captured) ++cut_frames;
        std::memcpy(header.data() + kCapturedLengthOffset, &kept, sizeof kept);
        out += header;
        out += pcap.substr(at + kRecordHeaderSize, kept);
        // Steps by the length in the source, not the kept one: with a limit of 100, a frame of 250
        // gives 100 bytes but moves on by 16 + 250.
        at += kRecordHeaderSize + captured;
    }
    if (cut != nullptr) *cut = cut_frames;
    return out;
}

size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // Resuming one character on counts overlapping matches too: "aa" is in "aaa" twice.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace rook::e2e
