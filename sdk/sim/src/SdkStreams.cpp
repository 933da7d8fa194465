// The DMA streams of the channels "CUSTOM_CHAN<c>_DATA".
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "Enumeration.h"
#include "SimState.h"
#include "board_sdk.h"

using rook::sim::Board;
using rook::sim::Call;
using rook::sim::Channel;
using rook::sim::Failed;
using rook::sim::FailWith;
using rook::sim::HandleKind;
using rook::sim::kChannelCount;
using rook::sim::Outcome;
using rook::sim::SimState;
using rook::sim::State;

namespace {

// Receive time of the message the calling thread's poll is handing over. The
// library is linked, never loaded later, so the cheapest TLS model applies.
thread_local uint64_t tMessageNs __attribute__((tls_model("initial-exec"))) = 0;
// And what the feed input knew of its checksums.
thread_local rook::sim::ChecksumVerdict tMessageChecksum
    __attribute__((tls_model("initial-exec"))) = rook::sim::ChecksumVerdict::kUnknown;
// And the feed lines of the interface its frame came in on.
thread_local uint32_t tMessageLines __attribute__((tls_model("initial-exec"))) =
    rook::sim::kEveryFeedLine;

// Builds the name that filters are compared with, so channel 3 is found as "CUSTOM_CHAN3_DATA".
// The number is written without padding.
std::string ChannelName(uint32_t channel) {
    return "CUSTOM_CHAN" + std::to_string(channel) + "_DATA";
}

// Channels of the accelerator that pass the filter, for either direction.
template <class Descriptor>
ssize_t EnumerateStreams(Call call, enyx_hw_accelerator* accelerator, const enyx_hw_filter* filter,
                         Descriptor** descriptors, size_t capacity) {
    SimState& state = State();
    const Outcome outcome = state.Enter(call);
    if (Failed(outcome)) {
        return FailWith<ssize_t>(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    // Only null can be caught, as accelerators are not registered handles; the board is read
    // through this pointer further down.
    if (accelerator == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const enyx_hw_filter* resolved = nullptr;
    if (!rook::sim::ResolveFilter(state, filter, resolved)) {
        return -1;
    }
    std::vector<uint32_t> matches;
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        // A channel offers the filter both its number as index and its name, so either can select
        // it.
        if (rook::sim::PassesFilter(resolved, channel, ChannelName(channel))) {
            matches.push_back(channel);
        }
    }
    Board* board = accelerator->board;
    return rook::sim::FillEnumeration(
        outcome, matches.size(), descriptors, capacity, [&](std::size_t i) {
            // The i-th result is not channel i but the i-th channel that passed. If only channel 2
            // passes, matches is {2} and i = 0 makes a descriptor for channel 2.
            return state.Adopt(std::make_unique<Descriptor>(board, matches[i]));
        });
}

// Opens the descriptor's stream; a stream has one owner at a time (EBUSY).
template <class Stream, class Descriptor>
Stream* CreateStream(Call call, const Descriptor* descriptor, HandleKind descriptorKind,
                     bool Channel::*open) {
    SimState& state = State();
    const Outcome outcome = state.Enter(call);
    if (Failed(outcome)) {
        return FailWith<Stream*>(outcome, nullptr);
    }
    // One hold of the mutex covers the test for an open stream and the creation of the new one, so
    // two threads cannot both find the channel free.
    std::lock_guard<std::mutex> lock(state.Mutex());
    const auto* live = state.Live<Descriptor>(descriptor, descriptorKind);
    if (live == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // The member pointer picks the flag of one direction. A channel can therefore have an a2c and
    // a c2a stream open together, but not two of the same direction.
    if (live->board->ChannelAt(live->channel).*open) {
        errno = EBUSY;
        return nullptr;
    }
    Stream* stream = state.Adopt(std::make_unique<Stream>(live->board, live->channel));
    // Decided at compile time: only a receiving stream takes part in the feed, so opening a c2a
    // stream never touches the interface.
    if constexpr (std::is_same_v<Stream, enyx_hw_a2c_stream>) {
        // On a passed-through live interface the stream reads it on its own.
        if (const int error = live->board->OpenChannelFeed(live->channel); error != 0) {
            // The caller will get null and could never destroy this stream, so it is released
            // here; otherwise it would stay open and later attempts would end in EBUSY. errno is
            // set after the release so that the cleanup cannot overwrite it.
            state.Release(stream, HandleKind::kA2cStream);
            errno = error;
            return nullptr;
        }
    }
    return stream;
}

// The value comes from the caller because it is the same for each stream of a direction; the
// stream is only checked for being live. On failure *mtu is left untouched.
template <class Stream>
int GetMtu(Call call, const Stream* stream, HandleKind kind, uint32_t value, uint32_t* mtu) {
    SimState& state = State();
    const Outcome outcome = state.Enter(call);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    if (state.Live<Stream>(stream, kind) == nullptr || mtu == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *mtu = value;
    return 0;
}

// Takes the stream as void so that one function serves both directions; kind tells which type it
// is.
void DestroyStream(Call call, const void* stream, HandleKind kind) {
    SimState& state = State();
    state.Enter(call);
    // The board lets its feed interface go with the last a2c stream: no
    // reader thread or socket outlives the receivers. The reader takes the
    // lock, so it is stopped outside it.
    std::unique_ptr<rook::sim::LiveFeed> stopping;
    {
        // The order inside this block matters. The board is read before Release, since the stream
        // is gone afterwards, and AnyA2cOpen is asked after it, so that the closing stream no
        // longer counts. With two a2c streams open, the first destroy leaves the interface
        // attached and the second detaches it.
        std::lock_guard<std::mutex> lock(state.Mutex());
        Board* board = nullptr;
        if (kind == HandleKind::kA2cStream) {
            // A pointer that is not a live a2c stream leaves board null, so a bad destroy cannot
            // take the interface away from other streams.
            if (const auto* live = state.Live<enyx_hw_a2c_stream>(stream, kind)) {
                board = live->board;
            }
        }
        state.Release(stream, kind);
        if (board != nullptr && !board->AnyA2cOpen()) {
            stopping = board->DetachInterface();
        }
    }
}

}  // namespace

extern "C" {

ssize_t enyx_hw_accelerator_enumerate_a2c_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_a2c_stream_descriptor** descriptors,
                                                  size_t capacity) {
    // The descriptor type is deduced from the array argument, which is all that sets the two
    // directions apart besides the call they are counted under.
    return EnumerateStreams(Call::enyx_hw_accelerator_enumerate_a2c_streams, accelerator, filter,
                            descriptors, capacity);
}

ssize_t enyx_hw_accelerator_enumerate_c2a_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_c2a_stream_descriptor** descriptors,
                                                  size_t capacity) {
    return EnumerateStreams(Call::enyx_hw_accelerator_enumerate_c2a_streams, accelerator, filter,
                            descriptors, capacity);
}

void enyx_hw_free_a2c_stream_descriptors(enyx_hw_a2c_stream_descriptor** descriptors,
                                         size_t count) {
    State().Enter(Call::enyx_hw_free_a2c_stream_descriptors);
    rook::sim::FreeDescriptors(descriptors, count, HandleKind::kA2cDescriptor);
}

void enyx_hw_free_c2a_stream_descriptors(enyx_hw_c2a_stream_descriptor** descriptors,
                                         size_t count) {
    State().Enter(Call::enyx_hw_free_c2a_stream_descriptors);
    rook::sim::FreeDescriptors(descriptors, count, HandleKind::kC2aDescriptor);
}

enyx_hw_a2c_stream* enyx_hw_a2c_stream_create(const enyx_hw_a2c_stream_descriptor* descriptor,
                                              const enyx_hw_a2c_stream_options* /*options*/) {
    // The options are accepted and ignored: whatever is passed, null included, the stream behaves
    // the same.
    return CreateStream<enyx_hw_a2c_stream>(Call::enyx_hw_a2c_stream_create, descriptor,
                                            HandleKind::kA2cDescriptor, &Channel::a2cOpen);
}

enyx_hw_c2a_stream* enyx_hw_c2a_stream_create(const enyx_hw_c2a_stream_descriptor* descriptor,
                                              const enyx_hw_c2a_stream_options* /*options*/) {
    // Uses the c2aOpen flag, so a receiver on the same channel does not make this call fail.
    return CreateStream<enyx_hw_c2a_stream>(Call::enyx_hw_c2a_stream_create, descriptor,
                                            HandleKind::kC2aDescriptor, &Channel::c2aOpen);
}

void enyx_hw_a2c_stream_destroy(enyx_hw_a2c_stream* stream) {
    DestroyStream(Call::enyx_hw_a2c_stream_destroy, stream, HandleKind::kA2cStream);
}

void enyx_hw_c2a_stream_destroy(enyx_hw_c2a_stream* stream) {
    DestroyStream(Call::enyx_hw_c2a_stream_destroy, stream, HandleKind::kC2aStream);
}

int enyx_hw_a2c_stream_get_mtu(const enyx_hw_a2c_stream* stream, uint32_t* mtu) {
    return GetMtu(Call::enyx_hw_a2c_stream_get_mtu, stream, HandleKind::kA2cStream,
                  rook::sim::kA2cMtu, mtu);
}

int enyx_hw_c2a_stream_get_mtu(const enyx_hw_c2a_stream* stream, uint32_t* mtu) {
    return GetMtu(Call::enyx_hw_c2a_stream_get_mtu, stream, HandleKind::kC2aStream,
                  rook::sim::kC2aMtu, mtu);
}

int enyx_hw_c2a_stream_send(enyx_hw_c2a_stream* stream, const void* data, uint32_t size) {
    SimState& state = State();
    const Outcome outcome = state.Enter(Call::enyx_hw_c2a_stream_send);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    std::lock_guard<std::mutex> lock(state.Mutex());
    auto* live = state.Live<enyx_hw_c2a_stream>(stream, HandleKind::kC2aStream);
    // Null data is fine for an empty message: with size 0 the copy below has an empty range, and a
    // message of no bytes is recorded.
    if (live == nullptr || (data == nullptr && size != 0)) {
        errno = EINVAL;
        return -1;
    }
    // A message of exactly kC2aMtu bytes still passes. A longer one is refused whole, never cut.
    if (size > rook::sim::kC2aMtu) {
        errno = EMSGSIZE;
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller may reuse its buffer at once. SentMessages later returns
    // the messages in the order they were sent.
    live->channel->sent.emplace_back(bytes, bytes + size);
    return 0;
}

// The receive path: no lock and no allocation unless a failure is planned.
// The stream is trusted as a real driver would trust it.
int enyx_hw_a2c_stream_poll_once(enyx_hw_a2c_stream* stream, enyx_hw_a2c_handler handler,
                                 void* opaque) {
    const Outcome outcome = State().Enter(Call::enyx_hw_a2c_stream_poll_once);
    if (Failed(outcome)) {
        return FailWith(outcome, -1);
    }
    // Only null is caught, because the liveness lookup of the other calls needs the mutex. The
    // caller must keep the stream alive for the whole poll and not destroy it from another thread
    // meanwhile.
    if (stream == nullptr || handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Queued messages come from the control interface or the board's
    // decoder: nothing is known of a frame's checksums there.
    const auto handOverQueued = [handler, opaque](const uint8_t* data, uint32_t size, uint64_t ns) {
        // The thread's message fields are set before the handler runs, since the handler asks for
        // them through the rook_board_message functions. All three are written for each message,
        // or values from an earlier live frame would show through.
        tMessageNs = ns;
        tMessageChecksum = rook::sim::ChecksumVerdict::kUnknown;
        tMessageLines = rook::sim::kEveryFeedLine;
        handler(data, size, opaque);
    };
    const auto handOverLive = [handler, opaque](const uint8_t* data, uint32_t size, uint64_t ns,
                                                rook::sim::ChecksumVerdict verdict,
                                                uint32_t lines) {
        // Unlike queued messages, live frames bring their own verdict and feed lines from the
        // ring.
        tMessageNs = ns;
        tMessageChecksum = verdict;
        tMessageLines = lines;
        handler(data, size, opaque);
    };
    // Queued messages go first, and both sources share one batch. Were kPollBatch 8 with 3
    // messages queued, the live rings could add at most 5.
    const uint32_t queued = stream->ring->Drain(rook::sim::kPollBatch, handOverQueued);
    if (queued != 0) {
        // Skipped when nothing was queued, which spares an idle poll the atomic update. Relaxed
        // order is enough because the counter guards no other data.
        stream->channel->handedOver.fetch_add(queued, std::memory_order_relaxed);
    }
    // Frames of a passed-through interface are counted by their ring.
    uint32_t live = 0;
    // The pointer is null when no interface is passed through to this channel. When the queue has
    // used up the batch, live frames wait for a later poll.
    if (rook::sim::FeedRings* rings = stream->channel->live.get();
        rings != nullptr && queued < rook::sim::kPollBatch) {
        live = rings->Drain(rook::sim::kPollBatch - queued, handOverLive);
    }
    // The number of handler calls made; 0 means that nothing was waiting and is not an error.
    return static_cast<int>(queued + live);
}

// Meant to be called from within the handler, on the polling thread. Afterwards it keeps the time
// of the last message that thread received, and it is 0 on a thread that has received none.
uint64_t rook_board_message_time_ns(void) {
    return tMessageNs;
}

// Reports kEveryFeedLine for queued messages, and also on a thread that has not been handed a
// message yet.
unsigned rook_board_message_feed_lines(void) {
    return tMessageLines;
}

int rook_board_message_checksum_state(void) {
    switch (tMessageChecksum) {
        case rook::sim::ChecksumVerdict::kValid:
            return ROOK_BOARD_CSUM_VALID;
        case rook::sim::ChecksumVerdict::kNotReady:
            return ROOK_BOARD_CSUM_NOT_READY;
        // Covers kUnknown and any verdict without a case of its own, so a new one reads as unknown
        // to C callers until it is mapped.
        default:
            return ROOK_BOARD_CSUM_UNKNOWN;
    }
}

}  // extern "C"

uint64_t rook::sim::MessageTime() {
    return tMessageNs;
}

// Like MessageTime, the C++ counterpart of the C function above; it returns the verdict itself,
// without mapping it to a C constant.
rook::sim::ChecksumVerdict rook::sim::MessageChecksum() {
    return tMessageChecksum;
}
