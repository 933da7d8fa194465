// The peer: the same values read with libprotobuf's own varint reader and
// zig-zag decoder, as a protobuf message parser would read sint64 fields.
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <cstring>

namespace rook::bench {

// Reads `count` sint64 values from the stream into consecutive 8-byte slots.
inline bool ProtobufReadSint64(google::protobuf::io::CodedInputStream& in, int64_t* out,
                               int count) {
    for (int i = 0; i < count; ++i) {
        uint64_t raw = 0;
        if (!in.ReadVarint64(&raw)) {
            return false;
        }
        out[i] = google::protobuf::internal::WireFormatLite::ZigZagDecode64(raw);
    }
    return true;
}

// A big-endian double, as the compact fields carry it, read with the stream's
// fixed-width reader and turned around.
inline bool ProtobufReadBigEndianDouble(google::protobuf::io::CodedInputStream& in, double& out) {
    uint64_t raw = 0;
    if (!in.ReadLittleEndian64(&raw)) {
        return false;
    }
    raw = __builtin_bswap64(raw);
    std::memcpy(&out, &raw, sizeof out);
    return true;
}

}  // namespace rook::bench
