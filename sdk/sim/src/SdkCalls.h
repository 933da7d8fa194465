// The SDK functions the simulated board implements, by name, so that tests
// can count their calls and plan failures of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rook::sim {

// X(name, what a planned outcome may do to it)
#define ROOK_SIM_SDK_CALLS(X)                               \
    X(enyx_hw_filter_create, kCanFail)                      \
    X(enyx_hw_filter_set_index, kCanFail)                   \
    X(enyx_hw_filter_set_name, kCanFail)                    \
    X(enyx_hw_filter_destroy, kNone)                        \
    X(enyx_hw_enumerate_accelerators, kCanCount)            \
    X(enyx_hw_free_accelerator_descriptors, kNone)          \
    X(enyx_hw_accelerator_get, kCanFail)                    \
    X(enyx_hw_accelerator_enumerate_mmios, kCanCount)       \
    X(enyx_hw_free_mmio_descriptors, kNone)                 \
    X(enyx_hw_mmio_create, kCanFail)                        \
    X(enyx_hw_mmio_destroy, kNone)                          \
    X(enyx_hw_enumerate_cores, kCanFail)                    \
    X(enyx_hw_destroy_tree, kNone)                          \
    X(enyx_hw_core_tree_get_root, kCanFail)                 \
    X(enyx_hw_core_reset, kCanFail)                         \
    X(enyx_hw_core_enumerate, kCanCount)                    \
    X(enyx_hw_core_lock, kCanFail)                          \
    X(enyx_hw_core_unlock, kCanFail)                        \
    X(enyx_hw_read, kCanFail)                               \
    X(enyx_hw_write, kCanFail)                              \
    X(enyx_hw_accelerator_enumerate_a2c_streams, kCanCount) \
    X(enyx_hw_free_a2c_stream_descriptors, kNone)           \
    X(enyx_hw_a2c_stream_create, kCanFail)                  \
    X(enyx_hw_a2c_stream_destroy, kNone)                    \
    X(enyx_hw_a2c_stream_get_mtu, kCanFail)                 \
    X(enyx_hw_a2c_stream_poll_once, kCanFail)               \
    X(enyx_hw_accelerator_enumerate_c2a_streams, kCanCount) \
    X(enyx_hw_free_c2a_stream_descriptors, kNone)           \
    X(enyx_hw_c2a_stream_create, kCanFail)                  \
    X(enyx_hw_c2a_stream_destroy, kNone)                    \
    X(enyx_hw_c2a_stream_get_mtu, kCanFail)                 \
    X(enyx_hw_c2a_stream_send, kCanFail)

// Enumerator values follow the order of the list, starting at 0, so enyx_hw_filter_create is 0 and
// enyx_hw_filter_set_index is 1. Each value is also the index of that call's entry in kCalls,
// which holds only while both are expanded from the same list. The 32 entries fit easily in a
// uint8_t.
enum class Call : uint8_t {
#define ROOK_SIM_CALL_ENUM(name, plan) name,
    ROOK_SIM_SDK_CALLS(ROOK_SIM_CALL_ENUM)
#undef ROOK_SIM_CALL_ENUM
};

// kCanCount: an enumeration, which can also fail.
enum class Plannable : uint8_t { kNone, kCanFail, kCanCount };

// One row of kCalls. The name views a string literal made by the macro's # operator, so it stays
// valid for the whole run.
struct CallInfo {
    std::string_view name;
    Plannable plannable;
};

// The array's length is deduced from the list, so a new X line extends the enum, this table and
// kCallCount together.
inline constexpr std::array kCalls = {
#define ROOK_SIM_CALL_INFO(name, plan) CallInfo{#name, Plannable::plan},
    ROOK_SIM_SDK_CALLS(ROOK_SIM_CALL_INFO)
#undef ROOK_SIM_CALL_INFO
};
inline constexpr std::size_t kCallCount = kCalls.size();

// Compares names exactly, case included, from the start of the table. "enyx_hw_filter_set_name"
// matches at i = 2 and comes back as the enumerator with value 2. An unknown name gives nullopt,
// which callers must test before they use the result.
inline std::optional<Call> FindCall(std::string_view name) {
    for (std::size_t i = 0; i < kCallCount; ++i) {
        if (kCalls[i].name == name) {
            return static_cast<Call>(i);
        }
    }
    return std::nullopt;
}

// What a call does when it is entered: go on normally, fail, or report a
// forced number of matches.
struct Outcome {
    // The kind decides which of the other fields means something: error goes with kFail, count
    // with kCount. A default-built Outcome is normal, with both at 0.
    enum class Kind : uint8_t { kNormal, kFail, kCount };
    Kind kind = Kind::kNormal;
    int error = 0;
    long count = 0;
};

}  // namespace rook::sim
