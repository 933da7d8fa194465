// One field body through its descriptor as the receive path decodes it
// (decode_into, the rest of the buffer readable), next to the same
// members read with libprotobuf: the best field (four varints), the static
// field (six varints, two doubles) and the update-time field (three varints).
#include <benchmark/benchmark.h>

#include <cstring>

#include "Compare.h"
#include "ProtobufPeer.h"
#include "WireSamples.h"
#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feed/Varint.h"

namespace rook::bench {
namespace {

// Enough bodies that the sequence of value lengths cannot be learned by the
// branch predictor, as in a live feed.
constexpr size_t kBodyCount = 65536;
constexpr int32_t kInstrumentCount = 2048;
constexpr double kFieldTarget = 0.4;

using google::protobuf::io::CodedInputStream;

// How libprotobuf would read each field: varints and doubles in wire order.
struct ProtobufShape {
    int leadingVarints;
    int doubles;
    int trailingVarints;
};

template <class Record>
bool ReadWithProtobuf(const Bytes& body, const ProtobufShape& shape, Record& out) {
    static_assert(sizeof(Record) % sizeof(int64_t) == 0);
    CodedInputStream in(body.data(), static_cast<int>(body.size()));
    int64_t slots[sizeof(Record) / sizeof(int64_t)];
    if (!ProtobufReadSint64(in, slots, shape.leadingVarints)) {
        return false;
    }
    for (int i = 0; i < shape.doubles; ++i) {
        double value = 0;
        if (!ProtobufReadBigEndianDouble(in, value)) {
            return false;
        }
        std::memcpy(&slots[shape.leadingVarints + i], &value, sizeof value);
    }
    if (!ProtobufReadSint64(in, slots + shape.leadingVarints + shape.doubles,
                            shape.trailingVarints)) {
        return false;
    }
    std::memcpy(&out, slots, sizeof out);
    return true;
}

// A body as the receive path decodes it: followed by readable bytes (the rest
// of its frame, or the field buffer's padding) that are not part of it.
struct PaddedBody {
    Bytes bytes;
    size_t size;
};

template <class Record>
void FieldBenchmark(benchmark::State& state, const FieldDescribe& desc, std::vector<Bytes> bodies,
                    const ProtobufShape& shape) {
    init_market_data();
    std::vector<PaddedBody> padded;
    for (const Bytes& body : bodies) {
        PaddedBody p{body, body.size()};
        p.bytes.resize(body.size() + codec_detail::kBlockReadBytes, 0);
        padded.push_back(std::move(p));
    }
    // Both readers must agree on every body before anything is timed.
    for (size_t i = 0; i < bodies.size(); ++i) {
        Record ours{};
        Record theirs{};
        desc.decode_into(padded[i].bytes.data(), padded[i].size, padded[i].bytes.size(), ours);
        if (!ReadWithProtobuf(bodies[i], shape, theirs) ||
            std::memcmp(&ours, &theirs, sizeof ours) != 0) {
            state.SkipWithError("the descriptor and libprotobuf decode a body differently");
            return;
        }
    }
    auto subject = [&] {
        for (PaddedBody& body : padded) {
            Record record{};
            desc.decode_into(body.bytes.data(), body.size, body.bytes.size(), record);
            benchmark::DoNotOptimize(record);
        }
    };
    auto protobuf = [&] {
        for (const Bytes& body : bodies) {
            Record record;
            ReadWithProtobuf(body, shape, record);
            benchmark::DoNotOptimize(record);
        }
    };
    RunCompared(state, static_cast<int64_t>(bodies.size()), subject,
                {{"protobuf, same members", protobuf}}, kFieldTarget);
}

void BM_FieldBest(benchmark::State& state) {
    FieldBenchmark<vint_market_data_best_field>(state, g_vint_market_data_best_field_desc,
                                                BestBodies(kBodyCount, 1), {4, 0, 0});
}
void BM_FieldStatic(benchmark::State& state) {
    FieldBenchmark<vint_market_data_static_field>(state, g_vint_market_data_static_field_desc,
                                                  StaticBodies(kBodyCount, 2), {6, 2, 0});
}
void BM_FieldUpdateTime(benchmark::State& state) {
    FieldBenchmark<vint_market_data_update_time_field>(
        state, g_vint_market_data_update_time_field_desc,
        UpdateTimeBodies(kBodyCount, 3, kInstrumentCount), {3, 0, 0});
}

BENCHMARK(BM_FieldBest)->Name("decode_into/best")->UseManualTime();
BENCHMARK(BM_FieldStatic)->Name("decode_into/static")->UseManualTime();
BENCHMARK(BM_FieldUpdateTime)->Name("decode_into/update_time")->UseManualTime();

}  // namespace
}  // namespace rook::bench
