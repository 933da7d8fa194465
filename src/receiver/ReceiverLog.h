// The receiver's log lines all open with "[file:line] [operation] ": one place
// that fills the three fields, so the call sites carry only their own text.
#pragma once

#include "log/CommonLog.h"

// Where a receiver's log line says it comes from: the file that writes it, so
// that the line number beside it can be found.
#define ROOK_RECV_SOURCE ("./src/receiver/" __FILE_NAME__)

// `logger` is a Rook_U50::CCommonLog&; the mask test happens before anything
// is formatted.
#define ROOK_RECV_LOG(logger, level, fmt, ...)                                  \
    (logger).WriteLog((level), "[%s:%d] [%s] " fmt, ROOK_RECV_SOURCE, __LINE__, \
                      __func__ __VA_OPT__(, ) __VA_ARGS__)

// One step of a start-up sequence: whether `call` failed (returned other than
// 0), with the step's failure line at error level when it did. Steps chain
// with ||, so the first that fails ends the sequence.
#define ROOK_RECV_STEP_FAILED(logger, call, fmt, ...) \
    ((call) != 0 &&                                   \
     (ROOK_RECV_LOG((logger), Rook_U50::LOG_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__), true))
