// Where the decoding board's reader of a network interface (the feed input
// of a host without the card) runs. Given a CPU of its own
// (board_reader_cpu), it polls its ring there without sleeping, as the card's
// DMA engine would; otherwise it keeps off every receiver's core by the
// helpers' rule (base/HelperPlacement.h) and sleeps in the kernel while its
// ring is empty. The vendor's SDK has nothing of the kind.
#pragma once

#include <cstdint>

namespace Rook_U50 {

class CDrvRegEnyx;

// Once the board decodes a feed interface it reads: places its reader as
// `namedCpu` (a CPU, or CHelperPlacement::kByRule) says, and logs where.
void PlaceFeedReader(CDrvRegEnyx& board, uint16_t busId, int32_t namedCpu);
// A receive thread took a core (recorded in CHelperCpus::Process()): the
// reader placed last leaves it, if it still runs.
void KeepFeedReaderOffReceiveCores();

}  // namespace Rook_U50
