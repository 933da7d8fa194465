// The peer-built baseline of one datagram: what a receiver built on libprotobuf
// would do at the least. It copies the datagram once, walks the field headers,
// reads every member of every field with libprotobuf's readers and calls the
// callback once with a record.
#pragma once

#include <cstdint>
#include <cstring>

#include "ProtobufPeer.h"
#include "base/ByteOrder.h"
#include "rook/RookCffexMdApi.h"

namespace rook::bench {

class CPeerDatagram {
  public:
    static constexpr size_t kCopyRoom = 2048;

    // False when the datagram does not walk cleanly.
    bool Consume(const uint8_t* datagram, size_t size, CRookCffexMdSpi& spi) {
        if (size > kCopyRoom || size < kHeaderSize) {
            return false;
        }
        std::memcpy(m_copy, datagram, size);
        const size_t end = kHeaderSize + Rook_U50::LoadBe16(m_copy + kBodyLenOffset);
        size_t pos = kHeaderSize;
        while (pos + kFieldHeaderSize <= end && end <= size) {
            const uint16_t id = Rook_U50::LoadBe16(m_copy + pos);
            const uint16_t len = Rook_U50::LoadBe16(m_copy + pos + 2);
            pos += kFieldHeaderSize;
            if (!ReadMembers(id, m_copy + pos, len)) {
                return false;
            }
            pos += len;
        }
        spi.OnCffexMarketData(&m_record);
        return pos == end;
    }

  private:
    static constexpr size_t kHeaderSize = 20;
    static constexpr size_t kBodyLenOffset = 14;
    static constexpr size_t kFieldHeaderSize = 4;
    static constexpr uint16_t kFirstFieldId = 17458;
    static constexpr uint16_t kLastFieldId = 17466;

    struct Shape {
        int varints;
        int doubles;
        int trailingVarints;
    };
    // Members of the nine compact fields, by id from 17458 on.
    static constexpr Shape kShapes[] = {{6, 2, 0}, {2, 1, 1}, {4, 0, 0}, {4, 0, 0}, {4, 0, 0},
                                        {4, 0, 0}, {4, 0, 0}, {3, 0, 0}, {2, 0, 0}};

    bool ReadMembers(uint16_t id, const uint8_t* body, uint16_t len) {
        if (id < kFirstFieldId || id > kLastFieldId) {
            return true;
        }
        const Shape& shape = kShapes[id - kFirstFieldId];
        google::protobuf::io::CodedInputStream in(body, len);
        int64_t* slots = m_members;
        bool ok = ProtobufReadSint64(in, slots, shape.varints);
        for (int i = 0; ok && i < shape.doubles; ++i) {
            double value = 0;
            ok = ProtobufReadBigEndianDouble(in, value);
            std::memcpy(&slots[shape.varints + i], &value, sizeof value);
        }
        ok = ok &&
             ProtobufReadSint64(in, slots + shape.varints + shape.doubles, shape.trailingVarints);
        benchmark::DoNotOptimize(m_members);
        return ok;
    }

    uint8_t m_copy[kCopyRoom];
    // Room for the members of the largest field (the static field has eight).
    static constexpr size_t kMaxMembers = 8;
    int64_t m_members[kMaxMembers];
    RookCffexMdType m_record{};
};

}  // namespace rook::bench
