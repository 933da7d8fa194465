/*
 * Stand-in for the vendor's SDK on machines without it: the SDK calls the
 * board access classes (src/board) make, under the same header name, so
 * that the build against the vendor's SDK (ROOK_WITH_VENDOR_SDK) compiles and
 * links here too. Written from what the access classes call, not from the
 * vendor's headers; unlike include/board_sdk.h it declares none of the
 * simulated board's own calls, which that build must not use.
 *
 * Keep it in step with include/board_sdk.h by hand: a call renamed or
 * re-typed there and in the access classes only must fail this build.
 */
#ifndef ROOK_VENDOR_STANDIN_SDK_H
#define ROOK_VENDOR_STANDIN_SDK_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The SDK is a shared library with a public C interface. */
#pragma GCC visibility push(default)

typedef struct enyx_hw_filter enyx_hw_filter;
typedef struct enyx_hw_accelerator_descriptor enyx_hw_accelerator_descriptor;
typedef struct enyx_hw_accelerator enyx_hw_accelerator;
typedef struct enyx_hw_mmio_descriptor enyx_hw_mmio_descriptor;
typedef struct enyx_hw_mmio enyx_hw_mmio;
typedef struct enyx_hw_core_tree enyx_hw_core_tree;
typedef struct enyx_hw_core enyx_hw_core;
typedef struct enyx_hw_a2c_stream_descriptor enyx_hw_a2c_stream_descriptor;
typedef struct enyx_hw_a2c_stream_options enyx_hw_a2c_stream_options;
typedef struct enyx_hw_a2c_stream enyx_hw_a2c_stream;
typedef struct enyx_hw_c2a_stream_descriptor enyx_hw_c2a_stream_descriptor;
typedef struct enyx_hw_c2a_stream_options enyx_hw_c2a_stream_options;
typedef struct enyx_hw_c2a_stream enyx_hw_c2a_stream;

/* One register field of a core's register space. */
typedef struct enyx_hw_register_description {
    uint64_t byte_offset;
    uint8_t bit_offset;
    uint8_t bit_width;
} enyx_hw_register_description;

/* Called by a poll for each card-to-host message, on the polling thread; the
 * bytes stay valid only during the call. */
typedef void (*enyx_hw_a2c_handler)(const uint8_t* data, uint32_t size, void* opaque);

/* Filters select objects by index or by name before an enumeration; a filter
 * without a criterion matches everything. */
enyx_hw_filter* enyx_hw_filter_create(void);
int enyx_hw_filter_set_index(enyx_hw_filter* filter, uint32_t index);
int enyx_hw_filter_set_name(enyx_hw_filter* filter, const char* name);
void enyx_hw_filter_destroy(enyx_hw_filter* filter);

/* Boards. An accelerator handle lives as long as the process. */
ssize_t enyx_hw_enumerate_accelerators(const enyx_hw_filter* filter,
                                       enyx_hw_accelerator_descriptor** descriptors,
                                       size_t capacity);
void enyx_hw_free_accelerator_descriptors(enyx_hw_accelerator_descriptor** descriptors,
                                          size_t count);
enyx_hw_accelerator* enyx_hw_accelerator_get(const enyx_hw_accelerator_descriptor* descriptor);

/* Register windows and the core tree read through one. */
ssize_t enyx_hw_accelerator_enumerate_mmios(enyx_hw_accelerator* accelerator,
                                            const enyx_hw_filter* filter,
                                            enyx_hw_mmio_descriptor** descriptors, size_t capacity);
void enyx_hw_free_mmio_descriptors(enyx_hw_mmio_descriptor** descriptors, size_t count);
enyx_hw_mmio* enyx_hw_mmio_create(const enyx_hw_mmio_descriptor* descriptor);
void enyx_hw_mmio_destroy(enyx_hw_mmio* mmio);

enyx_hw_core_tree* enyx_hw_enumerate_cores(enyx_hw_mmio* mmio);
void enyx_hw_destroy_tree(enyx_hw_core_tree* tree);
/* The root and the cores found under it belong to the tree. */
enyx_hw_core* enyx_hw_core_tree_get_root(const enyx_hw_core_tree* tree);
int enyx_hw_core_reset(enyx_hw_core* core);
/* Cores with this hardware id in the subtree of `root`, the root included. */
ssize_t enyx_hw_core_enumerate(enyx_hw_core* root, uint16_t hardware_id, enyx_hw_core** cores,
                               size_t capacity);

/* Register access; callers hold the core lock around each access. */
int enyx_hw_core_lock(enyx_hw_core* core);
int enyx_hw_core_unlock(enyx_hw_core* core);
int enyx_hw_read(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t* value);
int enyx_hw_write(enyx_hw_core* core, const enyx_hw_register_description* reg, uint64_t value);

/* DMA streams. */
ssize_t enyx_hw_accelerator_enumerate_a2c_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_a2c_stream_descriptor** descriptors,
                                                  size_t capacity);
void enyx_hw_free_a2c_stream_descriptors(enyx_hw_a2c_stream_descriptor** descriptors, size_t count);
enyx_hw_a2c_stream* enyx_hw_a2c_stream_create(const enyx_hw_a2c_stream_descriptor* descriptor,
                                              const enyx_hw_a2c_stream_options* options);
void enyx_hw_a2c_stream_destroy(enyx_hw_a2c_stream* stream);
int enyx_hw_a2c_stream_get_mtu(const enyx_hw_a2c_stream* stream, uint32_t* mtu);
/* Hands each waiting message to the handler, in order, without blocking;
 * returns how many it handed over, or -1. */
int enyx_hw_a2c_stream_poll_once(enyx_hw_a2c_stream* stream, enyx_hw_a2c_handler handler,
                                 void* opaque);

ssize_t enyx_hw_accelerator_enumerate_c2a_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_c2a_stream_descriptor** descriptors,
                                                  size_t capacity);
void enyx_hw_free_c2a_stream_descriptors(enyx_hw_c2a_stream_descriptor** descriptors, size_t count);
enyx_hw_c2a_stream* enyx_hw_c2a_stream_create(const enyx_hw_c2a_stream_descriptor* descriptor,
                                              const enyx_hw_c2a_stream_options* options);
void enyx_hw_c2a_stream_destroy(enyx_hw_c2a_stream* stream);
int enyx_hw_c2a_stream_get_mtu(const enyx_hw_c2a_stream* stream, uint32_t* mtu);
int enyx_hw_c2a_stream_send(enyx_hw_c2a_stream* stream, const void* data, uint32_t size);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* ROOK_VENDOR_STANDIN_SDK_H */
