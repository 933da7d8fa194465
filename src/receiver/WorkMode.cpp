// Recognising the exchange's code segment: one the board knows lets the board
// decode (work mode 2); any other leaves decoding to the host (work mode 1),
// which may run the segment only when its digest is trusted.
#include <cstring>

#include "config/EscapedText.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "snapshot/KeyTable.h"
#include "snapshot/SegmentDigest.h"

namespace {

// Key type given to the board when no known segment matched.
constexpr uint32_t kUnknownKeyType = 3;

}  // namespace

int32_t CRookCffexMdApiImpl::LoadKey() {
    const int32_t channel = m_u50ConfigInfo.channel_id;
    SKeyTable table;
    std::string error;
    if (!LoadKeyTable(m_u50ConfigInfo.key_table, table, error)) {
        // The loader's reason names the key table.
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR, "channel[%d], %s", channel,
                      Rook_U50::EscapedText(error).c_str());
        return -1;
    }

    auto logMismatch = [&]() {
        m_key_type = kUnknownKeyType;
        m_iWorkMode = kWorkModeSoftDecode;
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                      "channel[%d], m_key_type is %d, workmode is [%d].", channel,
                      static_cast<int32_t>(m_key_type), m_iWorkMode);
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d] code_len is %d.", channel,
                      m_RspEncryptCodeSegmentField.code_len);
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d] check_code is %d.", channel,
                      m_RspEncryptCodeSegmentField.check_code);
    };

    if (!table.loaded) {
        // No segment is known to the board: one mismatch stands for all rows.
        logMismatch();
        return 0;
    }
    for (uint32_t row = 0; row < static_cast<uint32_t>(KEYCNT); ++row) {
        // The whole 400-byte image counts, whatever code_len says.
        if (std::memcmp(m_RspEncryptCodeSegmentField.compiled_code, table.rows[row].data(),
                        KEYSIZE) == 0) {
            m_key_type = row;
            m_iWorkMode = kWorkModeFpgaDecode;
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                          "channel[%d], m_key_type is %d, workmode is [%d].", channel,
                          static_cast<int32_t>(m_key_type), m_iWorkMode);
            return 0;
        }
        logMismatch();
    }
    return 0;
}

void CRookCffexMdApiImpl::_ReportSettingsWithoutEffect() {
    const bool boardDecodes = m_iWorkMode == kWorkModeFpgaDecode;
    const std::vector<std::string>& idle =
        boardDecodes ? m_u50ConfigInfo.host_decode_keys : m_u50ConfigInfo.board_decode_keys;
    // Which mode runs depends on the day's code segment, so one file serves
    // both: a line for the record, not a warning.
    for (const std::string& key : idle) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                      "channel[%d], %s has no effect: the %s decodes the feed (workmode [%d]).",
                      m_u50ConfigInfo.channel_id, key.c_str(), boardDecodes ? "board" : "host",
                      m_iWorkMode);
    }
}

void CRookCffexMdApiImpl::_VerifyCodeSegment() {
    const int32_t channel = m_u50ConfigInfo.channel_id;
    const encrypt_code_segment_field& segment = m_RspEncryptCodeSegmentField;
    m_codeSegmentRunner.Unmap();
    m_codeSegmentTrusted = IsTrustedSegment(segment, m_u50ConfigInfo.code_segment_sha256);
    if (!m_codeSegmentTrusted) {
        if (m_iWorkMode == kWorkModeSoftDecode && segment.code_len != 0) {
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_WARNING,
                          "channel[%d], code segment is not trusted: encrypted fields will "
                          "not be decoded",
                          channel);
        }
        return;
    }
    if (segment.code_len < 1 || segment.code_len > KEYSIZE) {
        return;
    }
    if (!m_codeSegmentRunner.Map(segment.compiled_code, segment.code_len)) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "channel[%d], trusted code segment could not be mapped", channel);
        return;
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "channel[%d], code segment is trusted", channel);
}
