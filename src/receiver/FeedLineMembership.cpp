// Start-up's join of each feed line's group on that line's network interface.
#include <cstring>
#include <string_view>
#include <vector>

#include "net/GroupMembership.h"
#include "receiver/RookCffexMdApiImpl.h"

int32_t CRookCffexMdApiImpl::_JoinFeedLines() {
    std::vector<std::string_view> entries;
    entries.reserve(m_MultiAddressField.size());
    // By reference, since the views taken below point into the member's own arrays; a
    // per-iteration copy would leave them dangling.
    for (const multi_address_field& entry : m_MultiAddressField) {
        // The bound stops at the array's end when an address fills it without a terminating null.
        entries.emplace_back(entry.multi_address,
                             strnlen(entry.multi_address, sizeof entry.multi_address));
    }
    return m_feedMembership.Join(Rook_U50::FeedLineJoins(entries, m_u50ConfigInfo.feed_interface_a,
                                                         m_u50ConfigInfo.feed_interface_b));
}
