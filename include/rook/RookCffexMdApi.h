// Public interface of the CFFEX market-data receive library.
//
// One receiver serves one DMA channel of the card. Create it with
// CRookCffexMdApi::CreateRookCffexMdApi(), start it with RookStart() and a
// configuration file, then poll it with RookRecv() (or let RookRecvStart() poll
// in a loop on the calling thread). Every update reaches the callback from
// inside the poll, on the polling thread. The receiver of channel 0 (the
// manager) must finish RookStart() before receivers of other channels start.
// Release a receiver only with DestroyRookCffexMdApi(), never with delete.
#pragma once

#include <cstdint>

#include "rook/RookCffexMdStruct.h"

#define ROOK_CFFEX_MD_EXPORT __attribute__((visibility("default")))

// Implemented by the application. The library calls only OnCffexMarketData,
// always through the first slot of the virtual table. The record is valid only
// during the call; copy what you keep.
class CRookCffexMdSpi {
  public:
    virtual void OnCffexMarketData(const RookCffexMdType* pMarketData) = 0;

  protected:
    ~CRookCffexMdSpi() = default;
};

class CRookCffexMdApi {
  public:
    // RookStart, then RookRecv until it returns -1 (see RookRecv). Returns -1 at
    // once when RookStart fails, otherwise 0 when the loop ends.
    //
    // The loop ends when the process receives SIGINT or SIGTERM, provided the
    // application has not installed a handler of its own for that signal: once
    // RookStart has succeeded, RookRecvStart installs its handler only where the
    // disposition is still the default, and never replaces one. Applications
    // that manage signals themselves poll with RookRecv and stop when they
    // choose.
    virtual int32_t RookRecvStart(CRookCffexMdSpi& refRookCffexMdSpi, const char* lpConfig) = 0;

    // Reads the configuration and the day's snapshot, opens the DMA channel and,
    // on channel 0, brings the card up. 0 when the receiver is ready to poll,
    // negative otherwise; the reason is in the log. A receiver starts once: on a
    // started receiver RookStart returns -1 and changes nothing.
    virtual int32_t RookStart(CRookCffexMdSpi& refRookCffexMdSpi, const char* lpConfig) = 0;

    // One non-blocking poll: 1 when at least one record reached the callback,
    // 0 when none did, -1 before a successful RookStart and once the receive
    // loop has been asked to end.
    virtual int32_t RookRecv() = 0;

    // When no receiver can be allocated, the reference names a process-wide
    // inert receiver whose RookStart and RookRecvStart return -1 and whose
    // RookRecv returns -1 (a null reference could not be tested reliably by the
    // caller).
    ROOK_CFFEX_MD_EXPORT static CRookCffexMdApi& CreateRookCffexMdApi();

    // Accepts exactly what CreateRookCffexMdApi returned and has not been
    // destroyed yet: it closes the receiver's DMA channel and frees it. For the
    // inert receiver, and for a reference at a null address, it does nothing.
    // Destroying the same receiver twice, or any object that
    // CreateRookCffexMdApi did not return (an application's own subclass, a
    // copy, an object on the stack), is undefined behaviour. No call of the
    // receiver may be running on another thread, and none may follow.
    ROOK_CFFEX_MD_EXPORT static void DestroyRookCffexMdApi(CRookCffexMdApi& refRookCffexMdApi);

  protected:
    ~CRookCffexMdApi() = default;
};
