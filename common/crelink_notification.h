// The record Crelink.dll hands to a request's callback, and the two records it points into. Readers
// (the client's macro-key handler, simulated libraries) rely on the 32-bit offsets asserted below:
// kind at 0, request at 8; the request's tag at 0 and its transfer at 16; the transfer's bytes at 28.
// Packing to 4 keeps those offsets on 64-bit hosts too, so host tests read the same layout.
#pragma once

#include <cstdint>

namespace tw3 {

inline constexpr uint32_t kNotifyWriteDone = 2; // a write request's report went out

#pragma pack(push, 4)

struct CrelinkTransferRecord {
    uint32_t length;   // bytes at `bytes`
    uint32_t unitId;   // the request this transfer belongs to
    uint32_t sequence; // 1 for the first report of the request, counting up
    uint32_t status;   // 0: complete
    uint32_t reserved[3];
    const uint8_t* bytes;
};

struct CrelinkRequestRecord {
    uint32_t tag; // the caller's tag given with the request
    uint32_t unitId;
    uint32_t kind; // CrelinkRequestKind
    uint32_t reserved;
    CrelinkTransferRecord* transfer;
};

struct CrelinkNotification {
    uint32_t kind; // kNotifyReportReceived or kNotifyWriteDone
    uint32_t unitId;
    CrelinkRequestRecord* request;
};

#pragma pack(pop)

static_assert(__builtin_offsetof(CrelinkNotification, kind) == 0);
static_assert(__builtin_offsetof(CrelinkNotification, request) == 8);
static_assert(__builtin_offsetof(CrelinkRequestRecord, tag) == 0);
static_assert(__builtin_offsetof(CrelinkRequestRecord, transfer) == 16);
static_assert(__builtin_offsetof(CrelinkTransferRecord, bytes) == 28);

} // namespace tw3
