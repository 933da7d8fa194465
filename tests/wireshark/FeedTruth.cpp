// feed-truth: what the generator put in every frame of a day that
// rook-feedgen wrote with the same options, one JSON line per frame: the
// datagram's sequence number, and per field its id, whether it went out
// encrypted and the members as the generator encoded them (prices in ticks).
// Every frame of the capture is first checked to be the generator's frame, so
// the lines describe that file and no other.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "CommandLine.h"
#include "DayCommandLine.h"
#include "GeneratedDay.h"
#include "feedlib/Fields.h"
#include "feedlib/Pcap.h"

namespace {

using nlohmann::json;
using rook::feedgen::DayOptions;
using rook::feedgen::DepthGroup;

// Exit code for a capture that is not the day described by the options, kept apart from
// kBadArguments, which is 2.
constexpr int kMismatch = 1;

// One field as Describe returns it; FrameTruth adds the encrypted flag, which depends on the
// datagram too.
struct Field {
    uint16_t id;
    json members;
};

// Member names as the dissector and the receiver's field table give them.
struct Describe {
    // The one overload that writes an instrument number; the member lists of the others hold none.
    Field operator()(const rook::feedgen::UpdateTimeField& f) const {
        return {rook::feed::kFieldUpdateTime,
                {{"inst_no", f.inst}, {"update_time", f.seconds}, {"update_msec", f.msec}}};
    }
    Field operator()(const rook::feedgen::BestField& f) const {
        return {rook::feed::kFieldBest,
                {{"bid1_price", f.bid},
                 {"bid1_volume", f.bid_volume},
                 {"ask1_price", f.ask},
                 {"ask1_volume", f.ask_volume}}};
    }
    // One type stands for four wire fields, so the group decides both the id and the level names.
    // kAsk23, for example, gives ask2_price, ask2_volume, ask3_price and ask3_volume.
    Field operator()(const rook::feedgen::DepthField& f) const {
        struct Group {
            uint16_t id;
            const char* first;
            const char* second;
        };
        // The last branch takes whatever the three tests before it leave, so a new DepthGroup
        // value needs its own branch ahead of it.
        const Group g =
            f.group == DepthGroup::kBid23   ? Group{rook::feed::kFieldBid23, "bid2", "bid3"}
            : f.group == DepthGroup::kAsk23 ? Group{rook::feed::kFieldAsk23, "ask2", "ask3"}
            : f.group == DepthGroup::kBid45 ? Group{rook::feed::kFieldBid45, "bid4", "bid5"}
                                            : Group{rook::feed::kFieldAsk45, "ask4", "ask5"};
        const std::string a = g.first;
        const std::string b = g.second;
        return {g.id,
                {{a + "_price", f.price1},
                 {a + "_volume", f.volume1},
                 {b + "_price", f.price2},
                 {b + "_volume", f.volume2}}};
    }
    Field operator()(const rook::feedgen::LastMatchField& f) const {
        return {rook::feed::kFieldLastMatch,
                {{"last_price", f.last},
                 {"volume", f.volume},
                 {"turn_over", f.turnover},
                 {"open_interest", f.open_interest}}};
    }
    Field operator()(const rook::feedgen::StaticField& f) const {
        return {rook::feed::kFieldStatic,
                {{"open_price", f.open},
                 {"high_price", f.high},
                 {"low_price", f.low},
                 {"close_price", f.close},
                 {"upper_limit_price", f.upper_limit},
                 {"lower_limit_price", f.lower_limit},
                 {"settlement_price", f.settlement},
                 {"curr_delta", f.delta}}};
    }
    Field operator()(const rook::feedgen::BandingField& f) const {
        return {rook::feed::kFieldBanding,
                {{"banding_upper_price", f.upper}, {"banding_lower_price", f.lower}}};
    }
};

json FrameTruth(const rook::feedgen::FeedDatagram& datagram) {
    // Made an array from the start, so that a datagram without fields prints [] and not null.
    json fields = json::array();
    for (const rook::feedgen::FeedField& f : datagram.fields) {
        // std::visit picks the overload of Describe by the type the variant holds. A new field
        // type without an overload does not compile.
        const Field field = std::visit(Describe{}, f);
        // The flag needs both conditions: inside an encrypted datagram, a field whose id is not
        // encryptable is still reported as false.
        fields.push_back({{"id", field.id},
                          {"encrypted", datagram.encrypted && rook::feed::IsEncryptable(field.id)},
                          {"members", field.members}});
    }
    return {{"seqno", datagram.seqno}, {"fields", fields}};
}

}  // namespace

// Generates the day again from the options and walks it in step with the capture, printing a line
// for each frame that matches. Lines are written as the frames are checked, so a mismatch comes
// after the lines of the earlier frames are already out, and only the exit code tells that the
// output is incomplete.
int main(int argc, char** argv) {
    CLI::App app{"Writes what the generator encoded in each frame of a day, as JSON lines."};
    DayOptions o;
    std::string pcap;
    // Kept so that ParseCommandLine can demand it after it has looked for unknown arguments.
    const CLI::Option* pcap_option =
        app.add_option("--pcap", pcap, "the day's feed.pcap, as rook-feedgen wrote it");
    rook::feedgen::AddDayOptions(app, o);
    // A negative code means go on. Zero ends the program too, after --help or --version.
    if (const int code = rook::tools::ParseCommandLine(app, argc, argv, {pcap_option}); code >= 0) {
        return code;
    }
    // Done before DayStream is built from the same options.
    if (const std::string problem = rook::feedgen::CheckOptions(o); !problem.empty()) {
        std::cerr << "feed-truth: " << problem << "\n";
        return rook::tools::kBadArguments;
    }

    std::string error;
    const auto reader = rook::feed::PcapReader::Open(pcap, &error);
    if (!reader) {
        std::cerr << "feed-truth: " << error << "\n";
        return rook::tools::kBadArguments;
    }
    rook::feedgen::DayStream stream(o);
    rook::feedgen::DayStream::Step step;
    // Counts from 1, for the message only; the stream itself decides when the day is over.
    for (uint64_t frame = 1; stream.Next(step); ++frame) {
        const auto packet = reader->Next();
        const auto expected = rook::feedgen::FrameOf(o, *step.datagram, step.arrival.line);
        // A capture that ends too early fails here as well, because Next() then gives no packet.
        // Only the frame's bytes are compared, not its time in the capture.
        if (!packet || packet->data != expected) {
            std::cerr << "feed-truth: frame " << frame << " of " << pcap
                      << " is not the generator's frame: were the options the same?\n";
            return kMismatch;
        }
        std::cout << FrameTruth(*step.datagram).dump() << "\n";
    }
    // The loop stops with the day's last frame, so a longer capture shows only by what is left
    // over here.
    if (reader->Next()) {
        std::cerr << "feed-truth: " << pcap << " holds more frames than the day\n";
        return kMismatch;
    }
    return 0;
}
