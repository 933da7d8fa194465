/*
 * Spreads the feed lines over one packet ring per interface and lets a single reader treat those
 * rings as one source. Open fills each port's tag before its ring opens, and the ring's notices
 * come back through Tell, which adds the tag's lines and channel. The other calls cover just the
 * rings counted in m_count, so they follow a successful Open.
 */
#include "FeedRings.h"

#include <poll.h>

namespace rook::sim {

FeedPorts PortsOf(const std::string& lineA, const std::string& lineB) {
    if (lineA == lineB) {
        // The masks combine to 1 | 2 = 3, so one ring serves both lines and no frame is read
        // twice.
        return {{lineA, kEveryFeedLine}};
    }
    return {{lineA, kFeedLineA}, {lineB, kFeedLineB}};
}

void FeedRings::Tell(void* tag, const char* interfaceName, int event, uint64_t count) {
    const Tag& t = *static_cast<const Tag*>(tag);
    if (t.notice != nullptr) {
        t.notice(t.context, interfaceName, t.lines, t.channel, event, count);
    }
}

int FeedRings::Open(const FeedPorts& ports, int channel, LineNotice notice, void* noticeContext) {
    if (ports.empty() || ports.size() > kFeedPortsMax) {
        return EINVAL;
    }
    for (uint32_t i = 0; i < ports.size(); ++i) {
        Port& port = m_ports[i];
        // The ring already tells its time source from inside its Open, through this tag.
        port.tag = {notice, noticeContext, ports[i].lines, channel};
        port.ring = std::make_unique<PacketRing>();
        if (const int error = port.ring->Open(ports[i].interfaceName, &Tell, &port.tag);
            error != 0) {
            // Includes port i, whose ring object exists although its Open failed.
            for (uint32_t opened = 0; opened <= i; ++opened) {
                m_ports[opened].ring.reset();
            }
            return error;
        }
    }
    m_count = static_cast<uint32_t>(ports.size());
    return 0;
}

bool FeedRings::Wait(int timeoutMs) {
    if (m_count == 1) {
        return m_ports[0].ring->Wait(timeoutMs);
    }
    // While frames flow, no system call: one is waiting already.
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_ports[i].ring->FrameWaiting()) {
            return true;
        }
    }
    std::array<pollfd, kFeedPortsMax> waiting{};
    for (uint32_t i = 0; i < m_count; ++i) {
        waiting[i] = {m_ports[i].ring->Fd(), POLLIN, 0};
    }
    if (::poll(waiting.data(), m_count, timeoutMs) <= 0) {
        return false;
    }
    // Each ring's own wait reads an error its socket holds (an interface
    // gone down), which would otherwise wake every poll at once.
    bool ready = false;
    for (uint32_t i = 0; i < m_count; ++i) {
        // No early exit: with A down and B quiet, poll returns 1, A's wait clears the error, and
        // the result is false.
        if (waiting[i].revents != 0 && m_ports[i].ring->Wait(0)) {
            ready = true;
        }
    }
    return ready;
}

void FeedRings::Housekeep() {
    for (uint32_t i = 0; i < m_count; ++i) {
        m_ports[i].ring->Housekeep();
    }
}

void FeedRings::Silence() noexcept {
    for (uint32_t i = 0; i < m_count; ++i) {
        m_ports[i].ring->Silence();
    }
}

}  // namespace rook::sim
