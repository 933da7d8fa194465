// Uses a header of the feed module: only code that declares that module may.
#include "feed/DfUdp.h"

uint32_t FeedFramingUserHeaderSize() {
    return kUdpHeaderWireSize;
}
