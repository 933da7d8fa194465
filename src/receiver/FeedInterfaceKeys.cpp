/*
 * Settles both lines' interfaces first and checks them afterwards, so a conflict empties the pair
 * and start-up gets both or neither.
 */
#include "receiver/FeedInterfaceKeys.h"

#include "config/EscapedText.h"

void ResolveFeedInterfaces(const SFeedInterfaceKeys& keys, U50CffexConfigInfo& info,
                           std::string& error) {
    info.feed_interface_a = keys.lineA.empty() ? keys.both : keys.lineA;
    info.feed_interface_b = keys.lineB.empty() ? keys.both : keys.lineB;
    const auto quoted = [](const char* key, const std::string& value) {
        return std::string(key) + "[" + Rook_U50::EscapedText(value) + "]";
    };
    // A shared key fills both lines, so one empty side means it is absent: feed_interface_a=eth0
    // alone leaves line B empty.
    if (info.feed_interface_a.empty() != info.feed_interface_b.empty()) {
        const bool aGiven = !info.feed_interface_a.empty();
        error = quoted(aGiven ? kKeyFeedInterfaceA : kKeyFeedInterfaceB,
                       aGiven ? keys.lineA : keys.lineB) +
                " is given without " + (aGiven ? kKeyFeedInterfaceB : kKeyFeedInterfaceA) + " or " +
                kKeyFeedInterface + ": line " + (aGiven ? "B" : "A") + " has no interface";
    } else if (!keys.both.empty() && !keys.lineA.empty() && !keys.lineB.empty() &&
               keys.both != keys.lineA && keys.both != keys.lineB) {
        // Needs all three keys: eth0 shared, with eth1 and eth2 per line, would go unused.
        error = quoted(kKeyFeedInterface, keys.both) + " is the interface of neither line (" +
                quoted(kKeyFeedInterfaceA, keys.lineA) + ", " +
                quoted(kKeyFeedInterfaceB, keys.lineB) + ")";
    }
    // `error` is not reset above, so text already in it on entry empties both interfaces too.
    if (!error.empty()) {
        info.feed_interface_a.clear();
        info.feed_interface_b.clear();
    }
}
