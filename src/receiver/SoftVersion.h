// The software's version, as the board checks it, and the build's stamp.
#pragma once

#include "base/UstCharArray.h"

#define ROOK_SOFT_VERSION_TEXT "1.1.1.1"

// "<build date> <build time> V<version>", set when the library is loaded.
extern Rook_U50::CBufferType ROOK_U50_VERSION;
