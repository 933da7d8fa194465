// The board firmware's register map and power-on values, as the firmware
// defines them. Register n is the 32-bit word at byte offset 4n of the register
// core's space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rook::sim::reg {

inline constexpr uint32_t kTableEndFlag = 13;
inline constexpr uint32_t kUdpSrcIpA = 14;
inline constexpr uint32_t kUdpSrcIpB = 15;
inline constexpr uint32_t kUdpDstPortA = 16;
inline constexpr uint32_t kUdpDstPortB = 17;
inline constexpr uint32_t kKeyType = 18;
inline constexpr uint32_t kKeyArg = 19;
// 1: frames go up to the host as they are; 0: the board decodes them.
inline constexpr uint32_t kSoftHwSw = 20;
// Writing 1 then 0 clears the board's programming.
inline constexpr uint32_t kReset = 21;
inline constexpr uint32_t kInvalidValueSw = 22;
inline constexpr uint32_t kSoftVersion = 23;
inline constexpr uint32_t kUdpSeqnum = 24;
inline constexpr uint32_t kCheckSoftVersionResult = 64;
inline constexpr uint32_t kCompileDate = 65;
inline constexpr uint32_t kCompileVer = 66;
// One contract-table row is written word by word here; the write of the last
// word latches the row.
inline constexpr uint32_t kContractTableFirst = 320;
inline constexpr uint32_t kContractTableLast = 404;
inline constexpr uint32_t kContractRowWords = kContractTableLast - kContractTableFirst + 1;
inline constexpr std::size_t kContractRowBytes = kContractRowWords * 4;

inline constexpr uint32_t kRegisterCount = 1024;

// Power-on values.
inline constexpr uint32_t kDefaultCompileDate = 0x20250801;
inline constexpr uint32_t kDefaultCompileVer = 0x00010003;
// Verdict shown after a software version word is written: 1 accepts it.
inline constexpr uint32_t kDefaultVersionVerdict = 1;

// Identifier of the core that carries this register space.
inline constexpr uint16_t kRegisterCoreId = 474;

static_assert(kContractRowBytes == 340);

}  // namespace rook::sim::reg
