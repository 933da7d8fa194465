/*
 * Decodes a field body into a fixed array of 64-bit values, guided by a list of member types.
 */
#include "FieldBody.h"

#include "Varint.h"

namespace rook::firmware {

namespace {

constexpr std::size_t kDoubleBytes = 8;

}  // namespace

void DecodeMembers(const uint8_t* body, std::size_t size, uint8_t key,
                   std::span<const Member> layout, MemberValues& out) {
    out.fill(0);
    std::size_t pos = 0;
    for (std::size_t m = 0; m < layout.size() && m < kMaxMembers; ++m) {
        const std::size_t left = size - pos;
        if (layout[m] == Member::kDouble) {
            if (left < kDoubleBytes) {
                // Moving to the end leaves nothing for later members: with 5 bytes left, a double
                // reads 0 and so does all after it.
                pos = size;
                continue;
            }
            uint64_t bits = 0;
            for (std::size_t i = 0; i < kDoubleBytes; ++i) {
                bits = bits << 8 | static_cast<uint8_t>(body[pos + i] ^ key);
            }
            out[m] = bits;
            pos += kDoubleBytes;
            continue;
        }
        std::size_t used = 0;
        out[m] = static_cast<uint64_t>(DecodeVarint(body + pos, left, key, used));
        // A varint that used no bytes could not be read, so the body ends here.
        pos = used == 0 ? size : pos + used;
    }
}

}  // namespace rook::firmware
