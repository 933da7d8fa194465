// Builds one exchange datagram: a 20-byte big-endian header and its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rook::feed {

inline constexpr size_t kDatagramHeaderSize = 20;
inline constexpr size_t kFieldHeaderSize = 4;
// Bit of the header's encrypt word that marks the encryptable fields as encrypted.
inline constexpr uint32_t kEncryptedFlag = 1u << 16;

class DatagramBuilder {
  public:
    // With `encrypted`, the bodies of encryptable fields are XORed with `xor_key`,
    // which is what the test code segment undoes.
    explicit DatagramBuilder(uint32_t seqno, bool encrypted = false, uint8_t xor_key = 0,
                             uint16_t topicid = 1, uint32_t trans_id = 0);

    // A field whose header states the body's true length.
    DatagramBuilder& AddField(uint16_t id, const std::vector<uint8_t>& body);
    // A field header with any stated length, followed by `bytes` as they are (never
    // encrypted): for inputs that lie about their own framing.
    DatagramBuilder& AddRawField(uint16_t id, uint16_t declared_len,
                                 const std::vector<uint8_t>& bytes);
    // Writes `bodylen` as given instead of the length of what was added.
    DatagramBuilder& OverrideBodyLen(uint16_t bodylen);

    // Header and fields. Throws std::length_error when the fields do not fit the
    // 16-bit body length.
    std::vector<uint8_t> Finish() const;

  private:
    uint32_t seqno_;
    bool encrypted_;
    uint8_t xor_key_;
    uint16_t topicid_;
    uint32_t trans_id_;
    uint16_t num_fields_ = 0;
    std::optional<uint16_t> bodylen_override_;
    std::vector<uint8_t> body_;
};

}  // namespace rook::feed
