// The project builds with hidden visibility; the board simulator's control
// interface is reached from other binaries (tests, tools), so it is exported.
#pragma once

#define ROOK_SIM_API __attribute__((visibility("default")))
