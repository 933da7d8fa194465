// One field body through its descriptor as the receive path decodes it
// (decode_into, the rest of the buffer readable), next to the same
// members read with libprotobuf: the best field (four varints), the static
// field (six varints, two doubles) and the update-time field (three varints).
// Then the encrypted fields of a market datagram through the test code
// segment: the routine's run alone, and the decode of its output as the
// receiver does it, next to the decodes that load the output wide.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "Compare.h"
#include "ProtobufPeer.h"
#include "WireSamples.h"
#include "feed/FieldDescribe.h"
#include "feed/FieldRecords.h"
#include "feed/Varint.h"
#include "feedlib/CodeSegment.h"
#include "feedlib/Fields.h"
#include "receiver/FieldBuffer.h"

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

// ---- Encrypted bodies

constexpr size_t kDatagramCount = 4096;
constexpr uint8_t kXorKey = 0x5a;

// The encryptable fields of one market datagram, in wire order: best, the
// four depth fields and the last match.
constexpr size_t kEncryptedPerDatagram = 6;
constexpr size_t kLastMatch = kEncryptedPerDatagram - 1;

struct EncryptedDatagram {
    Bytes clear[kEncryptedPerDatagram];      // padded as a body in a frame
    Bytes encrypted[kEncryptedPerDatagram];  // the same, for the receiver's copy
    size_t size[kEncryptedPerDatagram];
};

std::vector<EncryptedDatagram> EncryptedDatagrams() {
    std::vector<EncryptedDatagram> out(kDatagramCount);
    const std::vector<int64_t> values = FieldValues(kDatagramCount * 4, 5);
    std::vector<int64_t> volumes = FieldValues(kDatagramCount * 4, 6);
    size_t v = 0;
    for (EncryptedDatagram& d : out) {
        const int64_t mid = values[v] % 300;
        auto volume = [&] { return 1 + (volumes[v++ % volumes.size()] & 0xFF); };
        d.clear[0] = feed::BestBody(mid - 1, volume(), mid + 1, volume());
        for (size_t i = 1; i < kLastMatch; ++i) {
            const auto step = static_cast<int64_t>(i);
            d.clear[i] = feed::DepthBody(mid - step, volume(), mid + step, volume());
        }
        d.clear[kLastMatch] =
            feed::LastMatchBody(mid, 1000 + volume() * 300,
                                1e8 + static_cast<double>(volume()) * 1e6, 10000 + volume() * 100);
        for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
            d.size[i] = d.clear[i].size();
            d.encrypted[i] = d.clear[i];
            for (uint8_t& b : d.encrypted[i]) {
                b ^= kXorKey;
            }
            d.clear[i].resize(d.size[i] + codec_detail::kBlockReadBytes, 0);
            d.encrypted[i].resize(d.size[i] + CFieldBuffer::kWideCopyBytes, 0);
        }
    }
    return out;
}

// Decodes body `index` of a datagram as the field handler does: the depth
// fields into four int64 members, the last match into its record.
void DecodeEncryptable(size_t index, const uint8_t* body, size_t size, size_t readable) {
    static const FieldDescribe* const kDescs[kEncryptedPerDatagram] = {
        &g_vint_market_data_best_field_desc,  &g_vint_market_data_bid23_field_desc,
        &g_vint_market_data_ask23_field_desc, &g_vint_market_data_bid45_field_desc,
        &g_vint_market_data_ask45_field_desc, &g_vint_market_data_last_match_field_desc};
    if (index == kLastMatch) {
        vint_market_data_last_match_field record{};
        kDescs[index]->decode_into(body, size, readable, record);
        benchmark::DoNotOptimize(record);
        return;
    }
    int64_t record[4] = {};
    kDescs[index]->decode_into(body, size, readable, record);
    benchmark::DoNotOptimize(record);
}

// Everything the encrypted rows share: the bodies, the mapped test segment,
// the field buffer and a buffer to decrypt a whole datagram's bodies into.
struct DecryptBench {
    std::vector<EncryptedDatagram> datagrams = EncryptedDatagrams();
    Rook_U50::CCodeSegmentRunner runner;
    char arg1[KEYARG] = {static_cast<char>(kXorKey)};
    CFieldBuffer buffer;
    std::unique_ptr<uint8_t[]> settled = std::make_unique<uint8_t[]>(kSettledSize);
    static constexpr size_t kSettledSize = 4096;

    bool Ready() {
        init_market_data();
        return runner.Map(reinterpret_cast<const char*>(feed::kXorSegment.data()),
                          static_cast<int32_t>(feed::kXorSegment.size()));
    }
    const uint8_t* Decrypt(const EncryptedDatagram& d, size_t i) {
        buffer.AssignFromChunk(d.encrypted[i].data(), d.size[i], d.encrypted[i].size());
        g_vint_market_data_best_field_desc.decrypt_data(buffer.data(), d.size[i], &runner, arg1);
        return buffer.data();
    }
    void Clear() {
        for (const EncryptedDatagram& d : datagrams) {
            for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
                DecodeEncryptable(i, d.clear[i].data(), d.size[i], d.clear[i].size());
            }
        }
    }
    // The receiver's way: each body decrypted, then decoded with loads no
    // wider than the routine's stores where it can (the checked walk), or
    // with the block decoder's 16- and 8-byte loads over them.
    void Fresh(bool wideLoads) {
        for (const EncryptedDatagram& d : datagrams) {
            for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
                const uint8_t* out = Decrypt(d, i);
                DecodeEncryptable(i, out, d.size[i],
                                  wideLoads ? CFieldBuffer::kCapacity : d.size[i]);
            }
        }
    }
    // All of a datagram's bodies decrypted first, each in its own stretch,
    // then decoded wide: the output has settled by the time it is loaded.
    void Settled() {
        for (const EncryptedDatagram& d : datagrams) {
            size_t at[kEncryptedPerDatagram];
            size_t end = 0;
            for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
                at[i] = end;
                std::memcpy(settled.get() + end, d.encrypted[i].data(), d.size[i]);
                g_vint_market_data_best_field_desc.decrypt_data(settled.get() + end, d.size[i],
                                                                &runner, arg1);
                end += d.size[i] + codec_detail::kBlockReadBytes;
            }
            for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
                DecodeEncryptable(i, settled.get() + at[i], d.size[i], kSettledSize - at[i]);
            }
        }
    }
    void RunOnly() {
        for (const EncryptedDatagram& d : datagrams) {
            for (size_t i = 0; i < kEncryptedPerDatagram; ++i) {
                benchmark::DoNotOptimize(*Decrypt(d, i));
            }
        }
    }
    int64_t Bodies() const {
        return static_cast<int64_t>(datagrams.size() * kEncryptedPerDatagram);
    }
};

void BM_DecryptRun(benchmark::State& state) {
    DecryptBench b;
    if (!b.Ready()) {
        state.SkipWithError("the test segment could not be mapped");
        return;
    }
    RunCompared(state, b.Bodies(), [&] { b.RunOnly(); },
                {{"decode of the same bodies in the clear", [&] { b.Clear(); }}});
}

void BM_DecryptDecode(benchmark::State& state) {
    DecryptBench b;
    if (!b.Ready()) {
        state.SkipWithError("the test segment could not be mapped");
        return;
    }
    RunCompared(state, b.Bodies(), [&] { b.Fresh(false); },
                {{"the same, output loaded wide", [&] { b.Fresh(true); }},
                 {"a datagram's bodies decrypted first, then loaded wide", [&] { b.Settled(); }}});
}

BENCHMARK(BM_FieldBest)->Name("decode_into/best")->UseManualTime();
BENCHMARK(BM_FieldStatic)->Name("decode_into/static")->UseManualTime();
BENCHMARK(BM_FieldUpdateTime)->Name("decode_into/update_time")->UseManualTime();
BENCHMARK(BM_DecryptRun)->Name("field_decrypt/run")->UseManualTime();
BENCHMARK(BM_DecryptDecode)->Name("field_decrypt/run_then_decode")->UseManualTime();

}  // namespace
}  // namespace rook::bench
