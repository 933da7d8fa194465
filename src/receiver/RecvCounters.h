// What a receiver's receive path saw on the feed, counted as it happens: the
// log says the same in lines, these say it in numbers that a tool or a test
// reads without parsing text.
#pragma once

#include <atomic>
#include <cstdint>

// Plain counters written by the polling thread alone, except pollsRefused,
// which the refused threads count, and the kernel's drops, which the thread
// reading a feed interface's ring counts (the board's reader while it
// decodes); they lie a cache line apart, so that their stores never touch
// the line the poll writes. Read them between polls or once polling has
// stopped.
struct alignas(64) SRecvCounters {
    // ---- software decode: frames the frame entry turned away, by reason
    uint64_t checksumDrops = 0;   // IPv4 header or UDP checksum wrong
    uint64_t fragments = 0;       // IPv4 fragments (never reassembled)
    uint64_t noLineFrames = 0;    // IPv4 frames that match no feed line (any protocol)
    uint64_t nonIpv4Frames = 0;   // no IPv4 packet after the link header and VLAN tags
    uint64_t cutShortFrames = 0;  // headers that do not fit or state impossible lengths, and
                                  // feed frames too short for the exchange's header

    // ---- software decode: the feed's sequence
    uint64_t frames = 0;            // every frame handed to the frame entry
    uint64_t datagrams = 0;         // every exchange header the walk read whole, repeats too
    uint64_t repeats = 0;           // datagrams applied already (the other line's copy, or older)
    uint64_t gaps = 0;              // steps over missing datagrams, each accepted as a loss
    uint64_t datagramsMissing = 0;  // the numbers those steps passed over
    uint64_t lateArrivals = 0;      // taken in turn while later ones waited in the cache
    uint64_t lastSeqno = 0;         // the last datagram number applied

    // ---- software decode: the reorder cache
    uint64_t cacheInserts = 0;    // datagrams parked ahead of their turn
    uint64_t cacheOverflows = 0;  // a full cache applied in order, its gap accepted
    uint64_t cacheGiveUps = 0;    // cache_wait_us ran out, its gap accepted

    // ---- software decode: fields the handler refused
    uint64_t decryptRefusals = 0;  // encrypted fields without a trusted code segment
    uint64_t fieldOverruns = 0;    // fields longer than what is left of their datagram

    // ---- both work modes: what reached the callback
    uint64_t recordsDelivered = 0;
    uint64_t recordsUntrusted = 0;  // delivered with trust_flag 0

    // ---- card decode
    uint64_t lossEvents = 0;  // the board's reports of datagrams it lost

    alignas(64) std::atomic<uint64_t> pollsRefused{0};  // RookRecv while another thread polled

    // ---- feed interfaces (feed_interface*): frames the kernel dropped, the ring full, as logged
    std::atomic<uint64_t> kernelDrops{0};   // on every interface
    std::atomic<uint64_t> kernelDropsA{0};  // on line A's interface
    std::atomic<uint64_t> kernelDropsB{0};  // on line B's (one interface of both lines: in both)
};
