/*
 * Reads and writes capture files through libpcap, whose handles stay hidden inside PcapWriter and
 * PcapReader. Each is made by a static Open that returns null and fills the optional error text on
 * failure, so an object that exists starts with an open file. A writer takes any number of Write
 * calls and then Close, whose result tells whether the data got out. ReadPcapFile drains a reader
 * and uses its error text to tell a damaged file from a normal end. Timestamps are in microseconds
 * both ways.
 */
#include "feedlib/Pcap.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>

namespace rook::feed {

namespace {
constexpr uint64_t kMicrosPerSecond = 1000000;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// "PATH: reason" once, whether or not libpcap's text already names the path.
std::string NamingPath(const std::string& path, const std::string& reason) {
    // The comparison includes the colon, so a reason about "a.pcap2" is not taken as already
    // naming "a.pcap".
    if (reason.compare(0, path.size() + 1, path + ":") == 0) return reason;
    return path + ": " + reason;
}

// libpcap hands out the platform's DLT_ value, which for raw IP differs from
// the LINKTYPE_ number a capture file states.
constexpr int kLinkTypeRaw = 101;

}  // namespace

std::string LinkTypeName(int dlt) {
    // Only the printed number is translated; the name and description lookups need libpcap's own
    // value. Ethernet gives "LINKTYPE_EN10MB (1, Ethernet)".
    const int linktype = dlt == DLT_RAW ? kLinkTypeRaw : dlt;
    const char* name = pcap_datalink_val_to_name(dlt);
    const char* description = pcap_datalink_val_to_description(dlt);
    std::string text = "LINKTYPE_" + std::string(name != nullptr ? name : "UNKNOWN") + " (" +
                       std::to_string(linktype);
    if (description != nullptr) text += std::string(", ") + description;
    return text + ")";
}

// Splits a microsecond count: 2500001 becomes 2 s and 500001 us. The seconds are cut to 32 bits.
PcapTime PcapTime::FromMicros(uint64_t micros) {
    return PcapTime{static_cast<uint32_t>(micros / kMicrosPerSecond),
                    static_cast<uint32_t>(micros % kMicrosPerSecond)};
}

// Owns both libpcap handles. The destructor also runs when Open fails halfway, so it closes just
// what was opened.
struct PcapWriter::Handles {
    pcap_t* dead = nullptr;
    pcap_dumper_t* dumper = nullptr;

    ~Handles() {
        if (dumper != nullptr) pcap_dump_close(dumper);
        if (dead != nullptr) pcap_close(dead);
    }
};

PcapWriter::PcapWriter(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

PcapWriter::~PcapWriter() = default;

std::unique_ptr<PcapWriter> PcapWriter::Open(const std::string& path, std::string* error) {
    auto handles = std::make_unique<Handles>();
    // A dead handle captures nothing; it carries the link type, snap length and precision that
    // pcap_dump_open puts in the file header.
    handles->dead = pcap_open_dead_with_tstamp_precision(
        kLinkTypeEthernet, static_cast<int>(kPcapSnapLen), PCAP_TSTAMP_PRECISION_MICRO);
    if (handles->dead == nullptr) {
        SetError(error, "cannot set up a pcap writer");
        return nullptr;
    }
    handles->dumper = pcap_dump_open(handles->dead, path.c_str());
    if (handles->dumper == nullptr) {
        // The error text belongs to the dead handle, so it is copied into the string before the
        // return closes that handle.
        SetError(error, path + ": " + pcap_geterr(handles->dead));
        return nullptr;
    }
    return std::unique_ptr<PcapWriter>(new PcapWriter(std::move(handles)));
}

void PcapWriter::Write(PcapTime time, const std::vector<uint8_t>& frame) {
    // After Close a frame is dropped silently.
    if (!handles_ || handles_->dumper == nullptr) return;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(time.sec);
    header.ts.tv_usec = static_cast<suseconds_t>(time.usec);
    header.len = static_cast<bpf_u_int32>(frame.size());
    // A frame longer than the snap length is stored cut, while len keeps its full size so that a
    // reader can see the cut.
    header.caplen = std::min<bpf_u_int32>(header.len, kPcapSnapLen);
    // pcap_dump returns nothing, so a write error shows only through Failed or Close.
    pcap_dump(reinterpret_cast<u_char*>(handles_->dumper), &header, frame.data());
}

// Looks at the stream's sticky error flag. After Close there is no stream left and this returns
// false, so ask before closing or use Close's result.
bool PcapWriter::Failed() const {
    return handles_ && handles_->dumper != nullptr &&
           std::ferror(pcap_dump_file(handles_->dumper)) != 0;
}

// Flushes, closes and reports whether the flush worked. A second call returns true whatever the
// first one returned, so keep the first result.
bool PcapWriter::Close() {
    if (!handles_) return true;
    bool ok = true;
    if (handles_->dumper != nullptr) {
        ok = pcap_dump_flush(handles_->dumper) == 0;
        // pcap_dump_close reports nothing; a failed flush is the signal.
        pcap_dump_close(handles_->dumper);
        // Cleared so that the destructor run by the reset below does not close the dumper a second
        // time.
        handles_->dumper = nullptr;
    }
    handles_.reset();
    return ok;
}

struct PcapReader::Handle {
    pcap_t* pcap = nullptr;
    ~Handle() {
        if (pcap != nullptr) pcap_close(pcap);
    }
};

PcapReader::PcapReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

PcapReader::~PcapReader() = default;

std::unique_ptr<PcapReader> PcapReader::Open(const std::string& path, std::string* error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    auto handle = std::make_unique<Handle>();
    handle->pcap =
        pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf);
    if (handle->pcap == nullptr) {
        SetError(error, NamingPath(path, errbuf));
        return nullptr;
    }
    return std::unique_ptr<PcapReader>(new PcapReader(std::move(handle)));
}

int PcapReader::LinkType() const {
    return pcap_datalink(handle_->pcap);
}

uint32_t PcapReader::SnapLength() const {
    const int snap = pcap_snapshot(handle_->pcap);
    return snap > 0 ? static_cast<uint32_t>(snap) : 0;
}

// The stdio offset of the capture file, or 0 when there is no stream or it cannot tell its
// position.
uint64_t PcapReader::Position() const {
    FILE* file = pcap_file(handle_->pcap);
    const long at = file != nullptr ? std::ftell(file) : -1;
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

std::optional<PcapPacket> PcapReader::Next() {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int rc = pcap_next_ex(handle_->pcap, &header, &data);
    // Both a normal end and an error return nullopt; only an error leaves text in error_, which is
    // how callers tell them apart.
    if (rc == PCAP_ERROR) error_ = pcap_geterr(handle_->pcap);
    if (rc != 1) return std::nullopt;
    PcapPacket packet;
    packet.time.sec = static_cast<uint32_t>(header->ts.tv_sec);
    packet.time.usec = static_cast<uint32_t>(header->ts.tv_usec);
    packet.orig_len = header->len;
    // libpcap may reuse its buffer on the next read, so the bytes are copied. Only caplen bytes
    // are present; len may be larger.
    packet.data.assign(data, data + header->caplen);
    return packet;
}

// All or nothing: a read error discards the packets read so far. The link type and snap length are
// set once the file opens, even if reading then fails.
std::optional<std::vector<PcapPacket>> ReadPcapFile(const std::string& path, int* link_type,
                                                    std::string* error, uint32_t* snap_length) {
    auto reader = PcapReader::Open(path, error);
    if (!reader) return std::nullopt;
    if (link_type != nullptr) *link_type = reader->LinkType();
    if (snap_length != nullptr) *snap_length = reader->SnapLength();
    std::vector<PcapPacket> packets;
    while (auto packet = reader->Next()) packets.push_back(std::move(*packet));
    if (!reader->Error().empty()) {
        SetError(error, path + ": " + reader->Error());
        return std::nullopt;
    }
    return packets;
}

}  // namespace rook::feed
