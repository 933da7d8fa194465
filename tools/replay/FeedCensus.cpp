#include "FeedCensus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/ByteOrder.h"
#include "base/UdpFrame.h"

namespace rook::replay {

namespace {

constexpr size_t kUdpSourcePortOffset = 0;
constexpr size_t kFeedHeaderSize = 20;
constexpr size_t kFeedSeqnoOffset = 8;

constexpr size_t kFeedBodyLengthOffset = 14;

// The payload of a whole IPv4/UDP datagram, read by the receiver's own rules,
// and its source; false for any other frame.
bool UdpPayload(const uint8_t* frame, size_t size, std::string& source, const uint8_t*& payload,
                size_t& payload_size) {
    Rook_U50::SUdpFrame read;
    const auto length = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    if (Rook_U50::ReadUdpFrame(frame, length, read) != Rook_U50::EUdpFrameKind::kUdp ||
        !read.udpWhole) {
        return false;
    }
    char address[INET_ADDRSTRLEN] = {};
    in_addr source_address{};
    source_address.s_addr = htonl(read.source);
    inet_ntop(AF_INET, &source_address, address, sizeof address);
    source = std::string(address) + ":" +
             std::to_string(Rook_U50::LoadBe16(frame + read.udpOffset + kUdpSourcePortOffset));
    payload = frame + read.payloadOffset;
    payload_size = read.payloadLength;
    return true;
}

}  // namespace

void FeedCensusBuilder::Add(const uint8_t* frame, size_t size, size_t wire_size) {
    ++counts_.frames;
    if (size < wire_size) ++counts_.cut;
    std::string source;
    const uint8_t* payload = nullptr;
    size_t left = 0;
    if (!UdpPayload(frame, size, source, payload, left) || left < kFeedHeaderSize) return;
    ++counts_.frames_with_datagrams;
    // Datagrams follow each other, each a header and its body; a body cut by
    // the frame's end still counts its whole header.
    uint64_t in_frame = 0;
    while (left >= kFeedHeaderSize) {
        AddSeqno(Rook_U50::LoadBe32(payload + kFeedSeqnoOffset));
        ++in_frame;
        const size_t step = kFeedHeaderSize + Rook_U50::LoadBe16(payload + kFeedBodyLengthOffset);
        if (step >= left) break;
        payload += step;
        left -= step;
    }
    counts_.datagrams += in_frame;
    counts_.datagrams_by_source[source] += in_frame;
}

void FeedCensusBuilder::AddSeqno(uint32_t seqno) {
    const uint64_t s = seqno;
    // The run after s, and the one before it, which may hold s or end at it.
    auto next = runs_.upper_bound(s);
    auto prev = next == runs_.begin() ? runs_.end() : std::prev(next);
    if (prev != runs_.end() && s < prev->second) {
        ++counts_.repeats;
        return;
    }
    if (counts_.distinct != 0 && seqno < highest_) ++counts_.late;
    if (counts_.distinct == 0 || seqno > highest_) highest_ = seqno;
    ++counts_.distinct;
    uint64_t first = s;
    uint64_t end = s + 1;
    if (prev != runs_.end() && prev->second == s) {
        first = prev->first;
        runs_.erase(prev);
    }
    if (next != runs_.end() && next->first == end) {
        end = next->second;
        runs_.erase(next);
    }
    runs_.emplace(first, end);
}

FeedCensus FeedCensusBuilder::Finish() const {
    FeedCensus c = counts_;
    if (runs_.empty()) return c;
    c.first_seqno = static_cast<uint32_t>(runs_.begin()->first);
    c.last_seqno = static_cast<uint32_t>(runs_.rbegin()->second - 1);
    c.gaps = runs_.size() - 1;
    c.missing = (uint64_t{c.last_seqno} - c.first_seqno + 1) - c.distinct;
    return c;
}

}  // namespace rook::replay
