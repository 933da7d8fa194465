/*
 * Feeds capture frames to the simulated card and polls receivers until their queues are empty,
 * either in turn on one thread or with a feeder thread and one poller per receiver. CaptureStream
 * supplies the frames, and RunReplay picks the mode and then collects what each channel dropped or
 * left pending. Both modes judge progress by the card's own counters. In the threaded mode the
 * feeder publishes hand-over times, the frame count and the end of the feed through FeedState, and
 * a failing poller raises abort there.
 */
#include "Replay.h"

#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "board_sim/SimBoard.h"

namespace rook::replay {

const feed::PcapPacket* CaptureStream::Next() {
    std::optional<feed::PcapPacket> packet = reader_.Next();
    if (!packet) return nullptr;
    current_ = std::move(*packet);
    census_.Add(current_.data.data(), current_.data.size(), current_.orig_len);
    return &current_;
}

std::unique_ptr<feed::PcapReader> OpenEthernetCapture(const std::string& path, std::string& error) {
    auto reader = feed::PcapReader::Open(path, &error);
    if (reader && reader->LinkType() != feed::kLinkTypeEthernet) {
        error = path + ": link type " + feed::LinkTypeName(reader->LinkType()) + " is not Ethernet";
        reader.reset();
    }
    return reader;
}

namespace {

// Polls in a row that take nothing from a channel with messages waiting before
// the receiver is given up on.
constexpr uint32_t kStallPolls = 100000;

// Messages queued but not yet taken: 12 queued and 9 handed over leave 3.
uint64_t Pending(const sim::ChannelCounters& c) {
    return c.queued - c.handedOver;
}

std::string StoppedPolling(const ReplayReceiver& r, const char* why) {
    return "channel " + std::to_string(r.Channel()) + " (" + r.Config().path + ") " + why;
}

// Polls until the card shows nothing pending for the receiver's channel.
std::string Drain(ReplayReceiver& r) {
    uint32_t idle = 0;
    uint64_t handed = sim::Counters(r.Card(), r.Channel()).handedOver;
    do {
        if (r.Poll() < 0) return StoppedPolling(r, "stopped polling (RookRecv returned -1)");
        const sim::ChannelCounters c = sim::Counters(r.Card(), r.Channel());
        if (Pending(c) == 0) return {};
        // Only consecutive polls without movement count: when handedOver goes from 5 to 6, idle
        // returns to 0, so a slow but working receiver is not given up on.
        idle = c.handedOver == handed ? idle + 1 : 0;
        handed = c.handedOver;
    } while (idle < kStallPolls);
    return StoppedPolling(r, "takes no more messages from the card");
}

ReplayOutcome RunInTurn(CaptureStream& frames,
                        std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                        const ReplayOptions& options) {
    ReplayOutcome outcome;
    Pacer pacer(options.pace, options.speed);
    ProgressLine progress(frames.FileSize(), options.progress);
    const uint32_t card = receivers.front()->Card();
    while (const feed::PcapPacket* next = frames.Next()) {
        const feed::PcapPacket& frame = *next;
        pacer.WaitFor(frame.time.Micros());
        // One instant, taken before the frame enters the card, serves all receivers, so a later
        // receiver's latency includes the time spent draining the earlier ones.
        const uint64_t handed_over = SteadyNanos();
        for (auto& r : receivers) r->SetReference(handed_over);
        sim::FeedFrame(card, frame.data.data(), frame.data.size());
        ++outcome.frames_fed;
        for (auto& r : receivers) {
            outcome.error = Drain(*r);
            if (!outcome.error.empty()) break;
        }
        if (!outcome.error.empty()) break;
        progress.Update(outcome.frames_fed, frames.BytesRead());
    }
    progress.Finish();
    return outcome;
}

// Frames whose hand-over times are kept: a poller looks at most one ring's
// worth behind the feeder, which waits whenever a ring could be full.
constexpr uint64_t kHandOverSlots = 2 * uint64_t{sim::kA2cRingSlots} + 2;

// Shared by the feeder and the pollers of a threaded replay.
struct FeedState {
    // Frame i's hand-over time (steady ns) at i % kHandOverSlots.
    std::array<std::atomic<uint64_t>, kHandOverSlots> handed_over{};
    // Frames announced so far. The release store that raises it also makes the frame's hand-over
    // time visible to a poller that acquires it.
    std::atomic<uint64_t> fed{0};
    std::atomic<bool> done{false};
    std::atomic<bool> abort{false};
};

// A channel's n-th message is its n-th frame: every receiver's stream is open
// before the first frame, and the feeder never lets a ring overflow. Records
// of one poll are timed from the oldest frame it could have handed over.
void PollUntilDrained(ReplayReceiver& r, FeedState& feed, std::string& error) {
    uint32_t idle = 0;
    while (!feed.abort.load(std::memory_order_acquire)) {
        // Read before the counters: the feeder sets done after its last frame, so done followed by
        // an empty queue means nothing more will come. In the other order a frame could arrive
        // between the two reads and be left behind.
        const bool done = feed.done.load(std::memory_order_acquire);
        const sim::ChannelCounters before = sim::Counters(r.Card(), r.Channel());
        if (done && Pending(before) == 0) return;
        const uint64_t fed = feed.fed.load(std::memory_order_acquire);
        if (fed != 0) {
            // With 7 messages taken and 10 frames fed, the next message is frame 7, counting from
            // zero. With 10 taken and 10 fed nothing is waiting yet, so the newest frame, 9,
            // stands in.
            const uint64_t oldest = before.handedOver < fed ? before.handedOver : fed - 1;
            r.SetReference(
                feed.handed_over[oldest % kHandOverSlots].load(std::memory_order_relaxed));
        }
        const char* stopped = nullptr;
        if (r.Poll() < 0) {
            stopped = "stopped polling (RookRecv returned -1)";
        } else if (Pending(before) != 0) {
            // Messages were waiting, so a working poll takes at least one.
            const bool took = sim::Counters(r.Card(), r.Channel()).handedOver != before.handedOver;
            // Polls made while nothing was pending skip this branch, so a quiet feed never counts
            // as a stall.
            idle = took ? 0 : idle + 1;
            if (idle == kStallPolls) stopped = "takes no more messages from the card";
        }
        if (stopped != nullptr) {
            error = StoppedPolling(r, stopped);
            // The other pollers leave at their next loop test, and a feeder waiting for room gives
            // up.
            feed.abort.store(true, std::memory_order_release);
            return;
        }
    }
}

// Waits until each ring has a free slot. Only the feeder adds messages, so room found in one ring
// remains while the others are checked. False means a poller gave up, after which a full ring
// might never drain.
bool WaitForRoom(const std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                 const FeedState& feed) {
    for (const auto& r : receivers) {
        while (Pending(sim::Counters(r->Card(), r->Channel())) >= sim::kA2cRingSlots) {
            if (feed.abort.load(std::memory_order_acquire)) return false;
            std::this_thread::yield();
        }
    }
    return true;
}

ReplayOutcome RunThreaded(CaptureStream& frames,
                          std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                          const ReplayOptions& options) {
    ReplayOutcome outcome;
    FeedState feed;
    // Sized before the threads start, so the references they hold stay valid; each poller writes
    // only its own string.
    std::vector<std::string> errors(receivers.size());
    std::vector<std::thread> pollers;
    for (size_t i = 0; i < receivers.size(); ++i) {
        pollers.emplace_back(PollUntilDrained, std::ref(*receivers[i]), std::ref(feed),
                             std::ref(errors[i]));
    }
    std::thread feeder([&] {
        Pacer pacer(options.pace, options.speed);
        ProgressLine progress(frames.FileSize(), options.progress);
        const uint32_t card = receivers.front()->Card();
        for (uint64_t i = 0; const feed::PcapPacket* frame = frames.Next(); ++i) {
            pacer.WaitFor(frame->time.Micros());
            if (!WaitForRoom(receivers, feed)) break;
            // The time is stored before fed announces it, and both precede the feed. Feeding first
            // could let a poller take a message whose slot still holds an older frame's time.
            feed.handed_over[i % kHandOverSlots].store(SteadyNanos(), std::memory_order_relaxed);
            feed.fed.store(i + 1, std::memory_order_release);
            sim::FeedFrame(card, frame->data.data(), frame->data.size());
            progress.Update(i + 1, frames.BytesRead());
        }
        progress.Finish();
        feed.done.store(true, std::memory_order_release);
    });
    feeder.join();
    for (auto& p : pollers) p.join();
    outcome.frames_fed = feed.fed.load();
    // When several receivers failed, the last one in start order is reported.
    for (const std::string& e : errors) {
        if (!e.empty()) outcome.error = e;
    }
    return outcome;
}

}  // namespace

ReplayOutcome RunReplay(CaptureStream& frames,
                        std::vector<std::unique_ptr<ReplayReceiver>>& receivers,
                        const ReplayOptions& options) {
    ReplayOutcome outcome = options.threads ? RunThreaded(frames, receivers, options)
                                            : RunInTurn(frames, receivers, options);
    for (const auto& r : receivers) {
        const sim::ChannelCounters c = sim::Counters(r->Card(), r->Channel());
        outcome.channels.push_back({r->Channel(), c.dropped, Pending(c)});
    }
    return outcome;
}

}  // namespace rook::replay
