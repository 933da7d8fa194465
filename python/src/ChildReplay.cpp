/*
 * Runs one replay in a forked child and brings its results back to the calling process. Replay
 * creates an anonymous memory file, forks, waits for the child to end, then reads the whole file
 * and decodes it. In the child, ChildMain catches standard output, calls Run and writes a status
 * byte, a text and one block of records and latencies per channel. The writing calls in ChildMain
 * and the Reader calls in Replay must keep the same order and types, since the file carries no
 * tags. Failures travel as the text and are thrown again in the parent as ReplayFailure.
 */
#include "ChildReplay.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "FeedCensus.h"
#include "LatencyHistogram.h"
#include "ReceiverConfigs.h"
#include "Replay.h"
#include "SnapshotInstall.h"
#include "board_sim/SimBoard.h"

namespace rook::python {

namespace {

using nlohmann::json;

// The child's exit status when it wrote its results (or its failure).
constexpr int kChildWrote = 0;
// Exit status when writing to the results file fails. The parent treats every status other than
// kChildWrote alike, so this value only has to differ from it.
constexpr int kChildLost = 3;

// Keeps every record a receiver delivers, with its latency.
class Collector final : public replay::RecordObserver {
  public:
    void OnRecord(const RookCffexMdType& record, uint64_t latency_ns) override {
        // Copied because the library's record is valid only during the callback. Both vectors grow
        // together, so index i in one belongs to index i in the other, and a single count can
        // describe both in the results file.
        out.records.push_back(record);
        out.latency_ns.push_back(latency_ns);
    }
    ChannelRecords out;
};

json CensusJson(const replay::FeedCensus& f) {
    return {{"frames", f.frames},
            {"frames_with_datagrams", f.frames_with_datagrams},
            {"datagrams", f.datagrams},
            {"datagrams_by_source", f.datagrams_by_source},
            {"first_seqno", f.first_seqno},
            {"last_seqno", f.last_seqno},
            {"distinct", f.distinct},
            {"repeats", f.repeats},
            {"gaps", f.gaps},
            {"missing", f.missing},
            {"late", f.late}};
}

json LatencyJson(const tools::LatencyHistogram& h) {
    return {{"count", h.Count()},      {"p50", h.Percentile(50)},     {"p90", h.Percentile(90)},
            {"p99", h.Percentile(99)}, {"p99.9", h.Percentile(99.9)}, {"max", h.Max()}};
}

// The replay itself, in the child.
ReplayResult Run(const ReplayRequest& request) {
    // Declared first so that it is destroyed last, after the configurations and receivers below.
    replay::ConfigCopies copies;
    std::vector<replay::ReceiverConfig> configs;
    if (auto e = replay::LoadReceiverConfigs(request.configs, configs, copies); !e.empty()) {
        throw ReplayFailure(e);
    }
    std::string error;
    const auto reader = replay::OpenEthernetCapture(request.pcap, error);
    if (!reader) throw ReplayFailure(error);
    // The snapshot has to be in place before the receivers start, because starting reads the day's
    // snapshot.
    if (!request.snapshot.empty()) {
        std::vector<uint8_t> snapshot;
        std::string e = replay::ReadCheckedSnapshot(request.snapshot, snapshot);
        if (e.empty()) e = replay::InstallForReceivers(snapshot, configs, request.force);
        if (!e.empty()) throw ReplayFailure(e);
    }

    sim::CreateBoard(static_cast<uint32_t>(configs.front().bus));
    // Sized once and never grown, so the reference each receiver gets to its collector stays
    // valid. Being declared before the receivers, the collectors also outlive them.
    std::vector<Collector> collectors(configs.size());
    std::vector<std::unique_ptr<replay::ReplayReceiver>> receivers;
    for (size_t i = 0; i < configs.size(); ++i) {
        receivers.push_back(std::make_unique<replay::ReplayReceiver>(configs[i], collectors[i]));
    }
    if (auto e = replay::TryStartReceivers(receivers); !e.empty()) throw ReplayFailure(e);

    replay::CaptureStream frames(*reader, 0);
    const replay::ReplayOutcome outcome = replay::RunReplay(frames, receivers, {});
    if (!outcome.error.empty()) throw ReplayFailure(outcome.error);
    // A capture that breaks off with a read error fails the whole replay, even when RunReplay
    // itself reported nothing.
    if (!frames.Error().empty()) throw ReplayFailure(request.pcap + ": " + frames.Error());

    ReplayResult result;
    result.summary = CensusJson(frames.Census());
    result.summary["frames_fed"] = outcome.frames_fed;
    tools::LatencyHistogram latency;
    json channels = json::array();
    for (size_t i = 0; i < receivers.size(); ++i) {
        const replay::ReplayReceiver& r = *receivers[i];
        const replay::ChannelEnd& end = outcome.channels[i];
        channels.push_back({{"channel", r.Channel()},
                            {"config", r.Config().path},
                            {"records", r.Records()},
                            {"trusted", r.Trusted()},
                            {"work_mode", r.WorkMode()->work_mode},
                            {"key_type", r.WorkMode()->key_type},
                            {"dropped", end.dropped},
                            {"pending", end.pending}});
        // The summary's percentiles cover all channels together, so the histograms are merged
        // first; percentiles of single channels could not be combined afterwards.
        latency.Merge(r.Latency());
        collectors[i].out.channel = r.Channel();
        result.channels.push_back(std::move(collectors[i].out));
    }
    result.summary["channels"] = channels;
    result.summary["latency_ns"] = LatencyJson(latency);
    return result;
}

// ---- Handing the results from the child to the parent

void Put(int fd, const void* data, size_t size) {
    // write may take only part of the data, so the loop advances by what was accepted and retries
    // after an interrupting signal. On any other failure the child can no longer report in the
    // file, so it exits and its status tells the parent. A size of 0 writes nothing.
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(kChildLost);
        at += n;
        size -= static_cast<size_t>(n);
    }
}

// Writes the value's bytes in memory order, so T must be trivially copyable. Reader::Value must be
// called with the same T.
template <class T>
void PutValue(int fd, T value) {
    Put(fd, &value, sizeof value);
}

// An 8-byte length precedes the characters, so "abc" takes 11 bytes and the text may hold any
// byte, including NUL.
void PutText(int fd, const std::string& text) {
    PutValue<uint64_t>(fd, text.size());
    Put(fd, text.data(), text.size());
}

// Walks through the results in the order they were written. It doesn't own the buffer, which must
// outlive it and every pointer Take returns.
class Reader {
  public:
    Reader(const char* data, size_t size) : data_(data), size_(size) {}
    const char* Take(size_t size) {
        // pos_ never passes size_, so this subtraction can't wrap, whereas pos_ + size could for a
        // huge size.
        if (size_ - pos_ < size) throw ReplayFailure("the replay's results are cut short");
        const char* at = data_ + pos_;
        pos_ += size;
        return at;
    }
    template <class T>
    T Value() {
        T value;
        // Copied rather than cast because values aren't aligned: the text length, for instance,
        // starts at offset 1, right after the status byte.
        std::memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    std::string Text() {
        const auto size = Value<uint64_t>();
        return std::string(Take(size), size);
    }
    template <class T>
    void Array(std::vector<T>& out, size_t count) {
        // Dividing avoids overflow in count * sizeof(T) and stops a bad count before resize
        // allocates for it. With 1000 bytes left, 3 records of 276 bytes fit and a count of 4 is
        // refused. Take(size_) throws because the count has already been read, leaving fewer than
        // size_ bytes.
        if (count > (size_ - pos_) / sizeof(T)) Take(size_);  // cut short: throws
        out.resize(count);
        if (count != 0) std::memcpy(out.data(), Take(count * sizeof(T)), count * sizeof(T));
    }

  private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The library's console lines go to the replay's "console" text, not into
// the Python session's standard output.
int CatchStdout() {
    const int console = ::memfd_create("rook-replay-console", MFD_CLOEXEC);
    if (console >= 0) ::dup2(console, STDOUT_FILENO);
    return console;
}

std::string ReadAll(int fd);

[[noreturn]] void ChildMain(const ReplayRequest& request, int out) {
    uint8_t ok = 0;
    std::string text;
    ReplayResult result;
    const int console = CatchStdout();
    try {
        result = Run(request);
        ok = 1;
        // Lines still in the stdio buffer must reach the console file before it is read back.
        std::fflush(stdout);
        result.summary["console"] = console < 0 ? std::string() : ReadAll(console);
        // Console text may hold bytes that aren't valid UTF-8. The replace handler substitutes
        // them, where the default one would throw.
        text = result.summary.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) {
        text = e.what();
    }
    PutValue(out, ok);
    PutText(out, text);
    // When Run throws, result still has no channels, so the status and the text are all that is
    // written.
    for (const ChannelRecords& c : result.channels) {
        PutValue<uint32_t>(out, c.channel);
        PutValue<uint64_t>(out, c.records.size());
        Put(out, c.records.data(), c.records.size() * sizeof(RookCffexMdType));
        Put(out, c.latency_ns.data(), c.latency_ns.size() * sizeof(uint64_t));
    }
    // The parent's exit handlers and buffers are not the child's to run.
    ::_exit(kChildWrote);
}

std::string ReadAll(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) throw ReplayFailure(std::string("the replay's results: ") + std::strerror(errno));
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t done = 0;
    // pread takes explicit offsets, so it doesn't matter that writing left the shared file
    // position at the end. Reading 0 bytes before the expected size counts as a failure, which
    // also keeps the loop from spinning.
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ReplayFailure("the replay's results cannot be read back");
        done += static_cast<size_t>(n);
    }
    return bytes;
}

}  // namespace

ReplayResult Replay(const ReplayRequest& request) {
    // Run takes the board's bus from the first configuration, so there must be at least one.
    if (request.configs.empty()) throw ReplayFailure("no receiver configuration given");
    const int out = ::memfd_create("rook-replay-results", MFD_CLOEXEC);
    if (out < 0) throw ReplayFailure(std::string("memfd_create: ") + std::strerror(errno));
    // Output buffered before the fork would otherwise exist in both processes, and the child's
    // flush would put its copy into the replay's console text.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        // close may change errno, so the fork's reason is kept first.
        const int saved = errno;
        ::close(out);
        throw ReplayFailure(std::string("fork: ") + std::strerror(saved));
    }
    if (child == 0) ChildMain(request, out);
    int status = 0;
    // The file is complete only once the child has ended, so the wait comes before the read and
    // resumes after an interrupting signal.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string bytes;
    try {
        bytes = ReadAll(out);
    } catch (...) {
        ::close(out);
        throw;
    }
    ::close(out);
    // The exit status is judged before any decoding, because a child that died early may have left
    // a partial file.
    if (WIFSIGNALED(status)) {
        throw ReplayFailure("the replay process ended on signal " +
                            std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                            ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildWrote) {
        throw ReplayFailure("the replay process could not hand back its results");
    }
    Reader reader(bytes.data(), bytes.size());
    const bool ok = reader.Value<uint8_t>() == 1;
    const std::string text = reader.Text();
    if (!ok) throw ReplayFailure(text);
    ReplayResult result;
    result.summary = json::parse(text);
    // The number of channel blocks isn't written separately; it follows from the summary's channel
    // list, which Run fills with one entry per block.
    for (size_t i = 0; i < result.summary["channels"].size(); ++i) {
        ChannelRecords c;
        c.channel = reader.Value<uint32_t>();
        const auto count = reader.Value<uint64_t>();
        reader.Array(c.records, count);
        reader.Array(c.latency_ns, count);
        result.channels.push_back(std::move(c));
    }
    return result;
}

}  // namespace rook::python
