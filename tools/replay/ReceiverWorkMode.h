// How a started receiver decodes, read from the receiver itself rather than
// from its log, which a log level, an unusable log_path or a log written
// later by another thread can keep from saying it.
#pragma once

#include <cstdint>

#include "rook/RookCffexMdApi.h"

namespace rook::replay {

struct ReceiverWorkMode {
    int32_t work_mode = 0;  // 1 the host decodes, 2 the board does
    uint32_t key_type = 0;  // the key-table row the board decodes with
};

// Only for a receiver whose RookStart returned 0: only then is it the
// library's receiver rather than the stand-in handed out when none could be
// made.
ReceiverWorkMode WorkModeOf(const CRookCffexMdApi& started);

}  // namespace rook::replay
