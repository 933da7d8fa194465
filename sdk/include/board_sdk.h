/*
 * The board SDK calls the access classes use, declared from what those classes
 * need of each call. On a host without the card our own boards implement
 * them: the interface board (sdk/netboard), which such a host deploys, and the
 * simulated board (sdk/sim), which tests and tools drive; on a host with the
 * card the vendor's installed libraries do.
 *
 * Conventions shared by every call:
 *   - a call that returns a pointer returns null on failure and sets errno;
 *   - a call that returns int returns 0 on success, -1 on failure with errno set;
 *   - an enumeration fills at most `capacity` entries of the caller's array and
 *     returns how many objects matched (which may exceed `capacity`), or -1;
 *   - descriptors filled by an enumeration belong to the caller until freed
 *     with the matching free call; handles belong to the caller until destroyed.
 */
#ifndef ROOK_BOARD_SDK_H
#define ROOK_BOARD_SDK_H

#include <sched.h>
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

/* Calls of our own boards only (the simulated and the interface board); the
 * vendor's SDK has no such calls, and the access classes use them only when
 * built on one of our boards. */

/* What a feed notice tells of the live feed input, on the thread that reads
 * the ring, at most once a second per ring and kind; `count` is what happened
 * since the last notice of that kind (0 for a change of state). */
enum {
    ROOK_BOARD_FEED_KERNEL_DROPS = 0, /* frames the kernel dropped: the ring was full */
    ROOK_BOARD_FEED_CUT = 1,          /* frames longer than a ring slot, skipped */
    ROOK_BOARD_FEED_DOWN = 2,         /* the interface went down: no frames until it is up */
    ROOK_BOARD_FEED_UP = 3,           /* the interface is up again */
    /* told once as each ring opens: `count` is ROOK_BOARD_TIME_HARDWARE when the
     * interface stamps received frames itself, ROOK_BOARD_TIME_KERNEL when
     * the kernel's receive time stands in */
    ROOK_BOARD_FEED_TIME_SOURCE = 4,
};
enum { ROOK_BOARD_TIME_KERNEL = 0, ROOK_BOARD_TIME_HARDWARE = 1 };
/* The feed lines an interface carries, or a message's frame may belong to:
 * a mask, bit n for the board's line n (UDP_SRC_IP_A/UDP_DST_PORT_A, then B). */
enum { ROOK_BOARD_LINE_A = 1, ROOK_BOARD_LINE_B = 2, ROOK_BOARD_LINES_ALL = 3 };
/* `lines`: those of the ring's interface; `channel`: the a2c channel whose
 * ring it is, or -1 for the board's own ring while it decodes. */
typedef void (*rook_board_feed_notice)(void* context, const char* interface_name, unsigned lines,
                                       int channel, int event, uint64_t count);
/* Makes the named network interfaces the board's feed input: line A's frames
 * arrive on `line_a_interface`, line B's on `line_b_interface`; one name for
 * both is one interface, read once. Called once the decode switch is
 * programmed: while the board passes frames through, every open a2c stream
 * (and every one opened later) reads each interface through a ring of its
 * own, in its own polls; while the board decodes, the board reads them. A
 * frame read from an interface is taken as a frame of that interface's lines
 * only. A second attach replaces the first. The board lets the interfaces go
 * when the last a2c stream closes.
 * -1 with errno: ENODEV no such interface, ENETDOWN it is down, EPERM no
 * privilege to read it; nothing is left open then. */
int rook_board_attach_feed_interfaces(enyx_hw_accelerator* accelerator,
                                      const char* line_a_interface, const char* line_b_interface,
                                      rook_board_feed_notice notice, void* context);
/* Inside an a2c handler: the lines the message's frame may belong to, those
 * of the interface it arrived on (ROOK_BOARD_LINE_*); ROOK_BOARD_LINES_ALL
 * for a message that came another way. */
unsigned rook_board_message_feed_lines(void);
/* Where the decoding board's feed reader runs, and how it waits: on the CPUs
 * of `cpus` (as sched_setaffinity takes them); with busy_poll it polls its
 * ring without sleeping, as the card's DMA engine would, otherwise it sleeps
 * in the kernel while the ring is empty. Kept until the board lets the
 * interface go. -1 with errno: ESRCH no reader (no interface attached, or the
 * board passes frames through), EINVAL a set the system refuses. */
int rook_board_place_feed_reader(enyx_hw_accelerator* accelerator, size_t cpus_size,
                                 const cpu_set_t* cpus, int busy_poll);
/* Inside an a2c handler: when the message's frame was received (wall clock,
 * ns since the epoch). */
uint64_t rook_board_message_time_ns(void);
/* Inside an a2c handler: what the feed input already knows of the message's
 * checksums. A frame read from an interface whose driver verified them is
 * ROOK_BOARD_CSUM_VALID; one this host sent itself whose UDP checksum the
 * stack has not filled in yet is ROOK_BOARD_CSUM_NOT_READY; anything else
 * (the card's ports, a replayed frame) is ROOK_BOARD_CSUM_UNKNOWN, and the
 * reader checks them itself. */
enum { ROOK_BOARD_CSUM_UNKNOWN = 0, ROOK_BOARD_CSUM_VALID = 1, ROOK_BOARD_CSUM_NOT_READY = 2 };
int rook_board_message_checksum_state(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* ROOK_BOARD_SDK_H */
