// One varint at a time over a realistic stream of field values: the codec's
// reader, libprotobuf's reader on the same bytes, and a floor that only reads
// every byte once.
#include <benchmark/benchmark.h>

#include <numeric>

#include "Compare.h"
#include "ProtobufPeer.h"
#include "WireSamples.h"
#include "feed/Varint.h"

namespace rook::bench {
namespace {

// A stream far longer than a branch predictor can learn: a live feed never
// repeats its values, and a short stream replayed in a loop lets branchy
// readers predict every length.
constexpr size_t kValueCount = size_t{1} << 20;
constexpr uint32_t kSeed = 8;
constexpr double kVarintTarget = 0.6;

void BM_vint_decode(benchmark::State& state) {
    const std::vector<int64_t> values = FieldValues(kValueCount, kSeed);
    const Bytes stream = EncodeVarints(values);
    const int64_t expected =
        std::accumulate(values.begin(), values.end(), int64_t{0}, [](int64_t a, int64_t b) {
            return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
        });
    auto check = [&state, expected](uint64_t sum) {
        if (static_cast<int64_t>(sum) != expected) {
            state.SkipWithError("decoded values differ from the encoded ones");
        }
    };

    auto subject = [&] {
        uint64_t sum = 0;
        size_t pos = 0;
        for (size_t i = 0; i < kValueCount; ++i) {
            size_t used = 0;
            sum +=
                static_cast<uint64_t>(vint_decode(stream.data() + pos, stream.size() - pos, used));
            pos += used;
        }
        benchmark::DoNotOptimize(sum);
        check(sum);
    };
    auto protobuf = [&] {
        google::protobuf::io::CodedInputStream in(stream.data(), static_cast<int>(stream.size()));
        uint64_t sum = 0;
        for (size_t i = 0; i < kValueCount; ++i) {
            int64_t value = 0;
            ProtobufReadSint64(in, &value, 1);
            sum += static_cast<uint64_t>(value);
        }
        benchmark::DoNotOptimize(sum);
        check(sum);
    };
    auto byteFloor = [&] {
        uint64_t sum = 0;
        for (const uint8_t byte : stream) {
            sum += byte;
        }
        benchmark::DoNotOptimize(sum);
    };
    RunCompared(state, kValueCount, subject,
                {{"protobuf ReadVarint64+ZigZag", protobuf}, {"read each byte", byteFloor}},
                kVarintTarget);
}
BENCHMARK(BM_vint_decode)->Name("vint_decode")->UseManualTime();

}  // namespace
}  // namespace rook::bench
