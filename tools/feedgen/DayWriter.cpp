/*
 * Writes a generated day to a directory: snapshots, an optional key table, one configuration per
 * channel, the frames as a capture and the expected records as CSV. DayFiles does the work for
 * both WriteDay functions, one fed from a day held in memory and one from a stream that yields a
 * step at a time. Begin has to succeed before Add is called for each frame in order, and Finish
 * closes the streams before committing the staged files. Errors travel back as texts, empty
 * meaning success.
 */
#include "DayWriter.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "BoardKeyTable.h"
#include "OutputFiles.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Pcap.h"

namespace rook::feedgen {

namespace {

namespace fs = std::filesystem;

constexpr size_t kCsvBuffer = 1 << 20;
// Frames between looks at the output streams' error flags and the progress.
constexpr uint64_t kCheckStride = 4096;

std::string WriteBytes(tools::StagedFile& file, const void* data, size_t size) {
    FILE* out = std::fopen(file.TempPath().c_str(), "wb");
    if (out == nullptr) return tools::WriteError(file.Path());
    const bool written = std::fwrite(data, 1, size, out) == size;
    errno = 0;
    // fclose stands first so that the file is closed even after a short write; it also flushes the
    // buffer, so its own failure counts as a write error.
    if (std::fclose(out) != 0 || !written) return tools::WriteError(file.Path());
    return {};
}

// Every file of one day, staged until all are complete.
class DayFiles {
  public:
    // Empty on success.
    std::string Begin(const WriteSettings& settings, const DayOptions& options,
                      const feed::SnapshotContent& snapshot,
                      const std::vector<ChannelOptions>& channels) {
        std::error_code ec;
        fs::create_directories(settings.out_dir, ec);
        if (ec) return "cannot create " + settings.out_dir + ": " + ec.message();
        // The configurations carry this directory as text, so it is made absolute to hold from any
        // working directory. A log_dir from the settings is passed on as given.
        const fs::path dir = fs::absolute(settings.out_dir, ec);
        if (ec) return "cannot resolve " + settings.out_dir + ": " + ec.message();
        const std::string log_dir = settings.log_dir.empty() ? dir.string() : settings.log_dir;

        files_.snapshot = (dir / "snapshot.bin").string();
        files_.dated_snapshot = (dir / DatedSnapshotName(settings.snapshot_date)).string();
        files_.pcap = (dir / "feed.pcap").string();
        files_.expected = (dir / "expected.csv").string();
        // Left empty otherwise, which later skips writing the table and gives a key_table line
        // without a value.
        if (options.board_segment) files_.key_table = (dir / kKeyTableFileName).string();

        const std::vector<uint8_t> bytes = feed::EncodeSnapshot(snapshot);
        for (const std::string& path : {files_.snapshot, files_.dated_snapshot}) {
            if (auto e = WriteBytes(Stage(path), bytes.data(), bytes.size()); !e.empty()) return e;
        }
        if (!files_.key_table.empty()) {
            const std::vector<uint8_t> table = BoardKeyTable(snapshot.code_segment);
            if (auto e = WriteBytes(Stage(files_.key_table), table.data(), table.size());
                !e.empty()) {
                return e;
            }
        }
        for (const ChannelOptions& c : channels) {
            const std::string path = (dir / ("ch" + std::to_string(c.channel) + ".ini")).string();
            // Every file lists all channels; the channel number passed here changes only its
            // device line.
            const std::string text = ConfigText(options, snapshot.code_segment, channels, c.channel,
                                                dir.string(), log_dir, files_.key_table);
            if (auto e = WriteBytes(Stage(path), text.data(), text.size()); !e.empty()) return e;
            files_.configs.push_back(path);
        }

        tools::StagedFile& pcap = Stage(files_.pcap);
        std::string error;
        pcap_ = feed::PcapWriter::Open(pcap.TempPath(), &error);
        if (!pcap_) return "cannot write " + files_.pcap + ": " + error;
        csv_ = std::fopen(Stage(files_.expected).TempPath().c_str(), "w");
        if (csv_ == nullptr) return tools::WriteError(files_.expected);
        // setvbuf must come before any other operation on the stream, so it precedes the header
        // line. With a null pointer the library provides the buffer itself.
        std::setvbuf(csv_, nullptr, _IOFBF, kCsvBuffer);
        std::fputs((CsvHeader() + '\n').c_str(), csv_);
        return {};
    }

    // Closes the CSV when the day is abandoned early; Finish sets the pointer to null once it has
    // closed the stream, so it is not closed twice.
    ~DayFiles() {
        if (csv_ != nullptr) std::fclose(csv_);
    }

    // One frame and the records it causes. Empty on success; write errors are
    // looked for every few thousand frames and at the end.
    std::string Add(uint64_t capture_micros, const std::vector<uint8_t>& frame,
                    const std::vector<ExpectedRecord>& records) {
        pcap_->Write(feed::PcapTime::FromMicros(capture_micros), frame);
        for (const ExpectedRecord& r : records) {
            const std::string line = CsvLine(r);
            // A failed write sets the stream's error flag, which stays set, so the periodic look
            // finds it even many frames later.
            std::fwrite(line.data(), 1, line.size(), csv_);
            std::fputc('\n', csv_);
        }
        ++frames_;
        if (frames_ % kCheckStride != 0) return {};
        if (pcap_->Failed()) return tools::WriteError(files_.pcap);
        if (std::ferror(csv_) != 0) return tools::WriteError(files_.expected);
        return {};
    }

    uint64_t Frames() const { return frames_; }

    // Closes the streams and puts every file under its final name.
    std::string Finish(WrittenFiles* files) {
        errno = 0;
        if (!pcap_->Close()) return tools::WriteError(files_.pcap);
        // The error flag has to be read before fclose, after which the stream may not be touched.
        const bool csv_ok = std::ferror(csv_) == 0;
        errno = 0;
        const bool csv_closed = std::fclose(csv_) == 0;
        csv_ = nullptr;
        if (!csv_ok || !csv_closed) return tools::WriteError(files_.expected);
        // Reached only after both streams closed without error. Files are committed in the order
        // of staging: snapshots, key table, configurations, capture, CSV. The first failing commit
        // ends the loop.
        for (auto& staged : staged_) {
            if (auto e = staged->Commit(); !e.empty()) return e;
        }
        if (files != nullptr) *files = files_;
        return {};
    }

  private:
    tools::StagedFile& Stage(const std::string& path) {
        // The vector holds pointers, so a reference returned here stays good when later calls make
        // the vector grow.
        staged_.push_back(std::make_unique<tools::StagedFile>(path));
        return *staged_.back();
    }

    WrittenFiles files_;
    std::vector<std::unique_ptr<tools::StagedFile>> staged_;
    // Declared after staged_, so it is destroyed before the staged file whose temporary path it
    // writes to.
    std::unique_ptr<feed::PcapWriter> pcap_;
    FILE* csv_ = nullptr;
    uint64_t frames_ = 0;
};

}  // namespace

// 20240105 gives .20240105_V2.bin, with the leading dot; shorter numbers are padded with zeros to
// eight digits.
std::string DatedSnapshotName(int32_t yyyymmdd) {
    char name[32];
    std::snprintf(name, sizeof name, ".%08d_V2.bin", yyyymmdd);
    return name;
}

// Builds the text in a fixed order: the [config] section, then one section per channel in list
// order. A key without a value is still written, as code_segment_sha256= for an untrusted segment
// and key_table= when no table is used.
std::string ConfigText(const DayOptions& o, const feed::SnapshotCodeSegment& segment,
                       const std::vector<ChannelOptions>& channels, int channel,
                       const std::string& snapshot_dir, const std::string& log_dir,
                       const std::string& key_table) {
    std::string t;
    t += "# Generated by rook-feedgen, seed " + std::to_string(o.seed) + ".\n";
    t += "[config]\n";
    t += "log_path=" + log_dir + "\n";
    t += "log_level=" + std::to_string(o.log_level) + "\n";
    t += "cpucore=-1\n";
    t += "device=xilinx0:" + std::to_string(channel) + "\n";
    t += "cache_size=" + std::to_string(o.cache_size) + "\n";
    t += "cache_flag=" + std::to_string(o.cache_flag) + "\n";
    t += "snapshot_dir=" + snapshot_dir + "\n";
    t += "code_segment_sha256=" + (o.trust_segment ? feed::SegmentDigest(segment) : std::string()) +
         "\n";
    t += "key_table=" + key_table + "\n";
    for (const ChannelOptions& c : channels) {
        t += "\n[channel" + std::to_string(c.channel) + "]\n";
        t += "insts=" + c.insts + "\n";
        t += std::string("options=") + (c.options ? "recv" : "norecv") + "\n";
    }
    return t;
}

std::string ConfigText(const GeneratedDay& day, int channel, const std::string& snapshot_dir,
                       const std::string& log_dir, const std::string& key_table) {
    std::vector<ChannelOptions> channels;
    for (const ChannelResult& c : day.channels) channels.push_back(c.channel);
    return ConfigText(day.options, day.snapshot.code_segment, channels, channel, snapshot_dir,
                      log_dir, key_table);
}

std::string WriteDay(const GeneratedDay& day, const WriteSettings& settings, WrittenFiles* files) {
    std::vector<ChannelOptions> channels;
    for (const ChannelResult& c : day.channels) channels.push_back(c.channel);
    DayFiles out;
    if (auto e = out.Begin(settings, day.options, day.snapshot, channels); !e.empty()) return e;
    // Records are stamped with the frame whose handling delivered them.
    auto record = day.records.begin();
    // The record iterator only moves forward, so the records have to be in frame order. With
    // records of frames 0, 0 and 2, the first pass takes two, the second none and the third one; a
    // record whose frame has already passed would hold back itself and all after it.
    std::vector<ExpectedRecord> of_frame;
    for (size_t frame = 0; frame < day.lines.arrivals.size(); ++frame) {
        const Arrival& a = day.lines.arrivals[frame];
        of_frame.clear();
        while (record != day.records.end() && record->frame == frame) of_frame.push_back(*record++);
        if (auto e = out.Add(CaptureMicros(day, a), FrameOf(day, a), of_frame); !e.empty()) {
            return e;
        }
    }
    return out.Finish(files);
}

std::string WriteDay(DayStream& stream, const WriteSettings& settings, WrittenFiles* files,
                     DayCounts* counts, const std::function<void(const DayStream&)>& progress) {
    DayFiles out;
    if (auto e = out.Begin(settings, stream.Options(), stream.Snapshot(), stream.Channels());
        !e.empty()) {
        return e;
    }
    DayStream::Step step;
    uint64_t records = 0;
    while (stream.Next(step)) {
        const std::vector<uint8_t> frame =
            FrameOf(stream.Options(), *step.datagram, step.arrival.line);
        if (auto e =
                out.Add(stream.SessionStartMicros() + step.arrival.micros, frame, step.records);
            !e.empty()) {
            return e;
        }
        records += step.records.size();
        // Frames() already counts the one just added, so the first report comes after 4096 frames
        // and a shorter day reports none.
        if (progress && out.Frames() % kCheckStride == 0) progress(stream);
    }
    if (auto e = out.Finish(files); !e.empty()) return e;
    // Read after the stream has run dry, when its totals are final, and only once the files are
    // committed; on an error counts keeps its old content.
    if (counts != nullptr) {
        counts->options = stream.Options();
        counts->instruments = stream.Snapshot().books.size();
        counts->datagrams = stream.DatagramsMade();
        counts->frames = stream.Frames();
        counts->last_md_seqno = static_cast<uint32_t>(stream.Snapshot().last_md_seqno);
        counts->a = stream.StatsA();
        counts->b = stream.StatsB();
        counts->missing = stream.Missing();
        counts->records = records;
        counts->channels = stream.ChannelResults();
    }
    return {};
}

// Gives the same figures for a day held in memory, taking vector sizes where the streaming
// WriteDay asks the stream for its totals.
DayCounts CountsOf(const GeneratedDay& day) {
    DayCounts c;
    c.options = day.options;
    c.instruments = day.snapshot.books.size();
    c.datagrams = day.datagrams.size();
    c.frames = day.lines.arrivals.size();
    c.last_md_seqno = static_cast<uint32_t>(day.snapshot.last_md_seqno);
    c.a = day.lines.a;
    c.b = day.lines.b;
    c.missing = day.lines.missing;
    c.records = day.records.size();
    c.channels = day.channels;
    return c;
}

}  // namespace rook::feedgen
