// Board bring-up by the manager: the board's build, reset, feed lines and keys,
// the version check, and the switch that tells the board who decodes.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "board/FpgaRegister.h"
#include "config/EscapedText.h"
#include "receiver/LogLevelBracket.h"
#include "receiver/RookCffexMdApiImpl.h"
#include "receiver/SoftVersion.h"
#include "snapshot/FeedLine.h"

namespace {

constexpr const char kSoftVersion[] = ROOK_SOFT_VERSION_TEXT;

// Lowest firmware build date (COMPILE_DATE) each software version works with.
struct SVersionRequirement {
    const char* softVersion;
    uint32_t lowestHwVersion;
};
constexpr SVersionRequirement kVersionTable[] = {{kSoftVersion, 0x20250801u}};

// The board's verdict on the software version word.
enum ESoftVersionVerdict : uint32_t {
    VERDICT_NOT_TAKEN = 0,
    VERDICT_FITS = 1,
    VERDICT_TOO_OLD = 2
};

// What the board gets for a feed-line text the host cannot match: a source
// and a port that no feed sends from or to.
constexpr uint32_t kNoFeedSource = 0;  // 0.0.0.0
constexpr uint16_t kNoFeedPort = 0;

// A feed-line text's value for the board: only the exact form the host
// matches by names a source or port; any other text gives the board no line,
// as the host has none for it.
template <class T>
T ExactOr(bool (*parse)(std::string_view, T&), const char* text, T none) {
    T value = none;
    return parse(text, value) ? value : none;
}

constexpr uint32_t kSwitchHostDecodes = 1;
constexpr uint32_t kSwitchBoardDecodes = 0;

// The four dot-separated components, each read as hexadecimal and cut to 8
// bits (missing ones count as 0), first component in the highest byte.
uint32_t SoftVersionWord(const char* text) {
    unsigned int parts[4] = {0, 0, 0, 0};
    std::sscanf(text, "%x.%x.%x.%x", &parts[0], &parts[1], &parts[2], &parts[3]);
    return (parts[0] & 0xFFu) << 24 | (parts[1] & 0xFFu) << 16 | (parts[2] & 0xFFu) << 8 |
           (parts[3] & 0xFFu);
}

const SVersionRequirement* FindVersionRequirement(const char* softVersion) {
    for (const SVersionRequirement& row : kVersionTable) {
        if (std::strcmp(row.softVersion, softVersion) == 0) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

Rook_U50::CBufferType ROOK_U50_VERSION(__DATE__ " " __TIME__ " V" ROOK_SOFT_VERSION_TEXT);

void CRookCffexMdApiImpl::_LogBoardBuild() {
    const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
    uint32_t compileDate = 0;
    uint32_t compileVersion = 0;
    m_drvRegEnyx.ReadRegister(Rook_U50::COMPILE_DATE, compileDate);
    m_drvRegEnyx.ReadRegister(Rook_U50::COMPILE_VER, compileVersion);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "FPGA COMPILE_DATE[%08x] COMPILE_VER[%08x]",
                  compileDate, compileVersion);
}

int32_t CRookCffexMdApiImpl::_InitFpgaCommon() {
    const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
    m_drvRegEnyx.WriteRegister(Rook_U50::RESET, 1);
    m_drvRegEnyx.WriteRegister(Rook_U50::RESET, 0);
    _SetRegIp(Rook_U50::UDP_SRC_IP_A, m_udp_src_ip_a);
    _SetRegIp(Rook_U50::UDP_SRC_IP_B, m_udp_src_ip_b);
    _SetRegPort(Rook_U50::UDP_DST_PORT_A, m_udp_dst_port_a);
    _SetRegPort(Rook_U50::UDP_DST_PORT_B, m_udp_dst_port_b);
    m_drvRegEnyx.WriteRegister(Rook_U50::KEY_TYEP, m_key_type);
    m_drvRegEnyx.WriteRegister(Rook_U50::ARG, m_key_arg);
    return 0;
}

int32_t CRookCffexMdApiImpl::_SetRegIp(uint32_t ipReg, const Rook_U50::CAddressType& refIpAddr) {
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "ipReg is [%d], refIpAddr [%s] .",
                  static_cast<int32_t>(ipReg), Rook_U50::EscapedText(refIpAddr.data()).c_str());
    m_drvRegEnyx.WriteRegister(ipReg, ExactOr(ParseExactIpv4, refIpAddr.data(), kNoFeedSource));
    return 0;
}

int32_t CRookCffexMdApiImpl::_SetRegPort(uint32_t portReg, const Rook_U50::CAddressType& refPort) {
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "portReg is [%d] refPort [%s] .",
                  static_cast<int32_t>(portReg), Rook_U50::EscapedText(refPort.data()).c_str());
    m_drvRegEnyx.WriteRegister(portReg, ExactOr(ParseExactPort, refPort.data(), kNoFeedPort));
    return 0;
}

int32_t CRookCffexMdApiImpl::_CheckVersion() {
    const uint32_t word = SoftVersionWord(kSoftVersion);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "soft version, litte Endian 0x%08x.",
                  __builtin_bswap32(word));
    m_drvRegEnyx.WriteRegister(Rook_U50::SOFT_VERSION, word);
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "soft version, big Endian 0x%08x.", word);

    uint32_t hwVersion = 0;
    m_drvRegEnyx.ReadRegister(Rook_U50::COMPILE_DATE, hwVersion);
    const SVersionRequirement* requirement = FindVersionRequirement(kSoftVersion);
    if (requirement == nullptr) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "soft version is error.");
        return -1;
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "str_it->second is %x, hwVersion is %x.",
                  requirement->lowestHwVersion, hwVersion);
    if (requirement->lowestHwVersion > hwVersion) {
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "you will need to update your hardware version.");
        ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_ERROR,
                      "soft version %s, hwVersion is %x > fpga hwVersion is %x.", kSoftVersion,
                      requirement->lowestHwVersion, hwVersion);
        return -1;
    }
    ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "hardware version check is success.");

    uint32_t verdict = VERDICT_NOT_TAKEN;
    m_drvRegEnyx.ReadRegister(Rook_U50::CHECK_SOFT_VERSION_RESULT, verdict);
    switch (verdict) {
        case VERDICT_NOT_TAKEN:
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "soft version write is fail.");
            return -1;
        case VERDICT_FITS:
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                          "hardware and soft version check is success.");
            return 0;
        case VERDICT_TOO_OLD:
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO,
                          "you will need to update your soft version.");
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "iCheckRst == %d, soft  error.",
                          static_cast<int32_t>(verdict));
            return -1;
        default:
            ROOK_RECV_LOG(m_logServer, Rook_U50::LOG_INFO, "iCheckRst is %d error.",
                          static_cast<int32_t>(verdict));
            return -1;
    }
}

int32_t CRookCffexMdApiImpl::_InitFpgaUdp() {
    const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
    m_drvRegEnyx.WriteRegister(Rook_U50::SOFT_HW_SW, kSwitchBoardDecodes);
    m_drvRegEnyx.WriteRegister(Rook_U50::INVALID_VALUE_SW, 0);
    m_drvRegEnyx.WriteRegister(Rook_U50::UDP_SEQNUM,
                               static_cast<uint32_t>(m_EndSnapMdField.last_md_seqno));
    return 0;
}

int32_t CRookCffexMdApiImpl::_InitSoftUdp() {
    const CLogLevelBracket bracket(m_logServer, m_u50ConfigInfo.log_level);
    m_drvRegEnyx.WriteRegister(Rook_U50::SOFT_HW_SW, kSwitchHostDecodes);
    return 0;
}
