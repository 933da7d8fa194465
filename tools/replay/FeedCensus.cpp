#include "FeedCensus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <algorithm>

#include "base/ByteOrder.h"

namespace rook::replay {

namespace {

constexpr size_t kEthernetHeaderSize = 14;
constexpr size_t kEtherTypeOffset = 12;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr size_t kMinIpv4HeaderSize = 20;
constexpr uint8_t kIpv4Version = 4;
constexpr size_t kIpProtocolOffset = 9;
constexpr size_t kIpSourceOffset = 12;
constexpr uint8_t kProtocolUdp = 17;
constexpr size_t kUdpHeaderSize = 8;
constexpr size_t kUdpSourcePortOffset = 0;
constexpr size_t kUdpLengthOffset = 4;
constexpr size_t kFeedHeaderSize = 20;
constexpr size_t kFeedSeqnoOffset = 8;

struct Datagram {
    std::string source;
    uint32_t seqno = 0;
};

bool ParseDatagram(const uint8_t* frame, size_t size, Datagram& out) {
    if (size < kEthernetHeaderSize + kMinIpv4HeaderSize) return false;
    if (Rook_U50::LoadBe16(frame + kEtherTypeOffset) != kEtherTypeIpv4) return false;
    const uint8_t* ip = frame + kEthernetHeaderSize;
    const size_t ip_header = size_t{ip[0] & 0x0Fu} * 4;
    if (ip[0] >> 4 != kIpv4Version || ip_header < kMinIpv4HeaderSize) return false;
    if (ip[kIpProtocolOffset] != kProtocolUdp) return false;
    if (size < kEthernetHeaderSize + ip_header + kUdpHeaderSize) return false;
    const uint8_t* udp = ip + ip_header;
    const size_t udp_length = Rook_U50::LoadBe16(udp + kUdpLengthOffset);
    const size_t room = size - kEthernetHeaderSize - ip_header;
    if (udp_length < kUdpHeaderSize + kFeedHeaderSize || udp_length > room) return false;

    char address[INET_ADDRSTRLEN] = {};
    in_addr source{};
    std::copy_n(ip + kIpSourceOffset, sizeof source, reinterpret_cast<uint8_t*>(&source));
    inet_ntop(AF_INET, &source, address, sizeof address);
    out.source =
        std::string(address) + ":" + std::to_string(Rook_U50::LoadBe16(udp + kUdpSourcePortOffset));
    out.seqno = Rook_U50::LoadBe32(udp + kUdpHeaderSize + kFeedSeqnoOffset);
    return true;
}

}  // namespace

void FeedCensusBuilder::Add(const uint8_t* frame, size_t size) {
    ++counts_.frames;
    Datagram d;
    if (!ParseDatagram(frame, size, d)) return;
    ++counts_.datagrams;
    ++counts_.datagrams_by_source[d.source];
    all_seqnos_.push_back(d.seqno);
}

FeedCensus FeedCensusBuilder::Finish() const {
    FeedCensus c = counts_;
    if (all_seqnos_.empty()) return c;

    std::vector<uint32_t> sorted = all_seqnos_;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    c.first_seqno = sorted.front();
    c.last_seqno = sorted.back();
    c.distinct = sorted.size();
    c.repeats = all_seqnos_.size() - sorted.size();
    for (size_t i = 1; i < sorted.size(); ++i) {
        const uint64_t skipped = uint64_t{sorted[i]} - sorted[i - 1] - 1;
        if (skipped != 0) {
            ++c.gaps;
            c.missing += skipped;
        }
    }

    // A first copy is late when a higher number came before it. Flags are kept
    // per distinct number, so a capture with wild numbers costs no more memory.
    std::vector<bool> seen(sorted.size(), false);
    uint32_t highest = 0;
    bool any = false;
    for (const uint32_t s : all_seqnos_) {
        const size_t index =
            static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), s) - sorted.begin());
        if (seen[index]) continue;
        seen[index] = true;
        if (any && s < highest) ++c.late;
        highest = any ? std::max(highest, s) : s;
        any = true;
    }
    return c;
}

}  // namespace rook::replay
