/* The stand-in's boards, register windows and DMA streams: every call fails
 * with ENOSYS, as on a host without the card. Only the link is wanted. */
#include <errno.h>

#include "board_sdk.h"

/* Sets errno before returning, so a caller that sees the failure value can read the reason
   straight away. It holds a return statement and therefore cannot be used in the void functions
   below. */
#define ROOK_STANDIN_FAIL(value) \
    do {                         \
        errno = ENOSYS;          \
        return value;            \
    } while (0)

/* No filter object ever exists here, so the setters and the destroy call have no state to keep or
   free. */
enyx_hw_filter* enyx_hw_filter_create(void) {
    ROOK_STANDIN_FAIL(NULL);
}
int enyx_hw_filter_set_index(enyx_hw_filter* filter, uint32_t index) {
    (void)filter, (void)index;
    ROOK_STANDIN_FAIL(-1);
}
int enyx_hw_filter_set_name(enyx_hw_filter* filter, const char* name) {
    (void)filter, (void)name;
    ROOK_STANDIN_FAIL(-1);
}
/* Does nothing and keeps errno, so cleanup after a failed call does not hide the ENOSYS that call
   left. */
void enyx_hw_filter_destroy(enyx_hw_filter* filter) {
    (void)filter;
}

/* The signed return type lets -1 stand apart from 0, which would mean an enumeration that worked
   and found no board. No descriptor is written, so the caller's array keeps its old contents. */
ssize_t enyx_hw_enumerate_accelerators(const enyx_hw_filter* filter,
                                       enyx_hw_accelerator_descriptor** descriptors,
                                       size_t capacity) {
    (void)filter, (void)descriptors, (void)capacity;
    ROOK_STANDIN_FAIL(-1);
}
/* The enumeration above hands out no descriptors, so there is nothing to free whatever the count
   says. */
void enyx_hw_free_accelerator_descriptors(enyx_hw_accelerator_descriptor** descriptors,
                                          size_t count) {
    (void)descriptors, (void)count;
}
/* Pointer results fail with NULL, the counterpart of -1 in the integer calls. */
enyx_hw_accelerator* enyx_hw_accelerator_get(const enyx_hw_accelerator_descriptor* descriptor) {
    (void)descriptor;
    ROOK_STANDIN_FAIL(NULL);
}

/* Fails without looking at the accelerator, which cannot have come from this library anyway: the
   getter above returns only NULL. */
ssize_t enyx_hw_accelerator_enumerate_mmios(enyx_hw_accelerator* accelerator,
                                            const enyx_hw_filter* filter,
                                            enyx_hw_mmio_descriptor** descriptors,
                                            size_t capacity) {
    (void)accelerator, (void)filter, (void)descriptors, (void)capacity;
    ROOK_STANDIN_FAIL(-1);
}
void enyx_hw_free_mmio_descriptors(enyx_hw_mmio_descriptor** descriptors, size_t count) {
    (void)descriptors, (void)count;
}
enyx_hw_mmio* enyx_hw_mmio_create(const enyx_hw_mmio_descriptor* descriptor) {
    (void)descriptor;
    ROOK_STANDIN_FAIL(NULL);
}
/* Creation never yields a window, so no mapping or memory is held that would need releasing. */
void enyx_hw_mmio_destroy(enyx_hw_mmio* mmio) {
    (void)mmio;
}

ssize_t enyx_hw_accelerator_enumerate_a2c_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_a2c_stream_descriptor** descriptors,
                                                  size_t capacity) {
    (void)accelerator, (void)filter, (void)descriptors, (void)capacity;
    ROOK_STANDIN_FAIL(-1);
}
void enyx_hw_free_a2c_stream_descriptors(enyx_hw_a2c_stream_descriptor** descriptors,
                                         size_t count) {
    (void)descriptors, (void)count;
}
/* The options are ignored along with the descriptor, so no setting can make creation succeed. */
enyx_hw_a2c_stream* enyx_hw_a2c_stream_create(const enyx_hw_a2c_stream_descriptor* descriptor,
                                              const enyx_hw_a2c_stream_options* options) {
    (void)descriptor, (void)options;
    ROOK_STANDIN_FAIL(NULL);
}
void enyx_hw_a2c_stream_destroy(enyx_hw_a2c_stream* stream) {
    (void)stream;
}
/* The mtu output is not written on this path; callers must test the result before they size a
   buffer by it. */
int enyx_hw_a2c_stream_get_mtu(const enyx_hw_a2c_stream* stream, uint32_t* mtu) {
    (void)stream, (void)mtu;
    ROOK_STANDIN_FAIL(-1);
}
/* The handler is never called. Returning -1 instead of 0 matters to a polling loop, since 0 would
   read as a stream with no message waiting. */
int enyx_hw_a2c_stream_poll_once(enyx_hw_a2c_stream* stream, enyx_hw_a2c_handler handler,
                                 void* opaque) {
    (void)stream, (void)handler, (void)opaque;
    ROOK_STANDIN_FAIL(-1);
}

/* The host-to-card direction mirrors the card-to-host calls above, with the same failure values
   and untouched outputs. */
ssize_t enyx_hw_accelerator_enumerate_c2a_streams(enyx_hw_accelerator* accelerator,
                                                  const enyx_hw_filter* filter,
                                                  enyx_hw_c2a_stream_descriptor** descriptors,
                                                  size_t capacity) {
    (void)accelerator, (void)filter, (void)descriptors, (void)capacity;
    ROOK_STANDIN_FAIL(-1);
}
void enyx_hw_free_c2a_stream_descriptors(enyx_hw_c2a_stream_descriptor** descriptors,
                                         size_t count) {
    (void)descriptors, (void)count;
}
enyx_hw_c2a_stream* enyx_hw_c2a_stream_create(const enyx_hw_c2a_stream_descriptor* descriptor,
                                              const enyx_hw_c2a_stream_options* options) {
    (void)descriptor, (void)options;
    ROOK_STANDIN_FAIL(NULL);
}
void enyx_hw_c2a_stream_destroy(enyx_hw_c2a_stream* stream) {
    (void)stream;
}
int enyx_hw_c2a_stream_get_mtu(const enyx_hw_c2a_stream* stream, uint32_t* mtu) {
    (void)stream, (void)mtu;
    ROOK_STANDIN_FAIL(-1);
}
/* Nothing is read from the data and nothing is queued, so the caller keeps the buffer and the
   message counts as unsent. */
int enyx_hw_c2a_stream_send(enyx_hw_c2a_stream* stream, const void* data, uint32_t size) {
    (void)stream, (void)data, (void)size;
    ROOK_STANDIN_FAIL(-1);
}
