// Classic pcap files of Ethernet frames with microsecond timestamps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rook::feed {

// Link type of the files written here (Ethernet).
inline constexpr int kLinkTypeEthernet = 1;
inline constexpr uint32_t kPcapSnapLen = 65535;

struct PcapTime {
    uint32_t sec = 0;
    uint32_t usec = 0;  // 0 to 999999

    static PcapTime FromMicros(uint64_t micros);
    uint64_t Micros() const { return uint64_t{sec} * 1000000 + usec; }
    bool operator==(const PcapTime&) const = default;
};

struct PcapPacket {
    PcapTime time;
    uint32_t orig_len = 0;      // length on the wire
    std::vector<uint8_t> data;  // captured bytes (orig_len cut to the snap length)

    // The capture holds fewer bytes than the frame had on the wire.
    bool Cut() const { return data.size() < orig_len; }
};

class PcapWriter {
  public:
    // Creates or replaces the file; null with `error` filled when it cannot.
    static std::unique_ptr<PcapWriter> Open(const std::string& path, std::string* error);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    void Write(PcapTime time, const std::vector<uint8_t>& frame);
    // True once a write has failed (the rest are lost too).
    bool Failed() const;
    // Flushes and closes; false when the data could not be written. Also done by
    // the destructor, which cannot report it.
    bool Close();

  private:
    struct Handles;
    explicit PcapWriter(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

// A link type as a capture file states it, e.g. "LINKTYPE_RAW (101, Raw IP)",
// from the value LinkType() returns.
std::string LinkTypeName(int link_type);

// Reads a capture one packet at a time, so that its size costs no memory.
class PcapReader {
  public:
    // Null with `error` ("PATH: reason") filled when the file cannot be read.
    static std::unique_ptr<PcapReader> Open(const std::string& path, std::string* error);
    ~PcapReader();
    PcapReader(const PcapReader&) = delete;
    PcapReader& operator=(const PcapReader&) = delete;

    int LinkType() const;
    // The most bytes of a frame the capture holds, as its header states.
    uint32_t SnapLength() const;
    // Bytes of the file read so far (0 for a stream that cannot tell).
    uint64_t Position() const;
    // The next packet, or nothing at the end of the file or on a damaged record
    // (then `Error()` says why).
    std::optional<PcapPacket> Next();
    const std::string& Error() const { return error_; }

  private:
    struct Handle;
    explicit PcapReader(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
    std::string error_;
};

// Whole file at once; nothing with `error` ("PATH: reason") filled when it
// cannot be read. `snap_length` as SnapLength() gives it.
std::optional<std::vector<PcapPacket>> ReadPcapFile(const std::string& path, int* link_type,
                                                    std::string* error,
                                                    uint32_t* snap_length = nullptr);

}  // namespace rook::feed
