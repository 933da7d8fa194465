// The manager's feed interface keys: one interface for both feed lines, or
// one per line, and how a file's three keys resolve into each line's.
#pragma once

#include <string>

#include "receiver/FpgaStruct.h"

inline constexpr const char kKeyFeedInterface[] = "feed_interface";
inline constexpr const char kKeyFeedInterfaceA[] = "feed_interface_a";
inline constexpr const char kKeyFeedInterfaceB[] = "feed_interface_b";

// The three interface keys as the file gives them; empty: not given.
struct SFeedInterfaceKeys {
    std::string both;
    std::string lineA;
    std::string lineB;
};

// Each feed line's interface from the three keys: a line's own key, else
// feed_interface. Empty `error` when they agree; otherwise the reason, for
// a file that leaves one line without an interface, or names in
// feed_interface an interface that neither line is on.
void ResolveFeedInterfaces(const SFeedInterfaceKeys& keys, U50CffexConfigInfo& info,
                           std::string& error);
