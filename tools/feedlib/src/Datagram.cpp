/*
 * Assembles a datagram in two stages. The Add methods append field headers and bodies to body_ and
 * count them, and Finish puts the 20-byte header in front, once the count and length are known.
 * Encryption is applied as a field is added, so body_ already holds the bytes as sent.
 */
#include "feedlib/Datagram.h"

#include <limits>
#include <stdexcept>

#include "BigEndian.h"
#include "feedlib/Fields.h"

namespace rook::feed {

namespace {
// Neither byte is interpreted by receivers; these are the values the exchange sends.
constexpr uint8_t kVersion = 1;
constexpr uint8_t kType = 0;
}  // namespace

DatagramBuilder::DatagramBuilder(uint32_t seqno, bool encrypted, uint8_t xor_key, uint16_t topicid,
                                 uint32_t trans_id)
    : seqno_(seqno),
      encrypted_(encrypted),
      xor_key_(xor_key),
      topicid_(topicid),
      trans_id_(trans_id) {}

DatagramBuilder& DatagramBuilder::AddField(uint16_t id, const std::vector<uint8_t>& body) {
    // Checked before anything is appended, so a throw leaves the builder as it was.
    if (body.size() > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("field body longer than 65535 bytes");
    }
    detail::PutBe16(body_, id);
    detail::PutBe16(body_, static_cast<uint16_t>(body.size()));
    // Only the body is XORed; the id and length stay readable, so a reader can step over fields
    // without the key.
    const bool xored = encrypted_ && IsEncryptable(id);
    for (const uint8_t b : body) body_.push_back(xored ? static_cast<uint8_t>(b ^ xor_key_) : b);
    ++num_fields_;
    return *this;
}

DatagramBuilder& DatagramBuilder::AddRawField(uint16_t id, uint16_t declared_len,
                                              const std::vector<uint8_t>& bytes) {
    detail::PutBe16(body_, id);
    detail::PutBe16(body_, declared_len);
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    // A raw field counts as one field, whatever its bytes contain.
    ++num_fields_;
    return *this;
}

DatagramBuilder& DatagramBuilder::OverrideBodyLen(uint16_t bodylen) {
    bodylen_override_ = bodylen;
    return *this;
}

std::vector<uint8_t> DatagramBuilder::Finish() const {
    // With an override the stated length need not be true, so the size check does not apply.
    if (!bodylen_override_ && body_.size() > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("datagram body longer than 65535 bytes");
    }
    std::vector<uint8_t> out;
    out.reserve(kDatagramHeaderSize + body_.size());
    out.push_back(kVersion);
    out.push_back(kType);
    detail::PutBe16(out, topicid_);
    detail::PutBe32(out, trans_id_);
    detail::PutBe32(out, seqno_);
    detail::PutBe16(out, num_fields_);
    // The length covers field headers too, but not the datagram header: one field with a 3-byte
    // body states 4 + 3 = 7, and the datagram is 27 bytes long.
    detail::PutBe16(out, bodylen_override_.value_or(static_cast<uint16_t>(body_.size())));
    // Follows the constructor's setting, even when none of the added fields is encryptable.
    detail::PutBe32(out, encrypted_ ? kEncryptedFlag : 0);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

}  // namespace rook::feed
