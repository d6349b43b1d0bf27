// Framing of the filter link over a pipe, spoken by the client's pipe transport and the filter
// simulator: a request is u32 code, u32 inLength, u32 outCapacity, then the input bytes; the
// answer is u32 ok, u32 outLength, then the output bytes. All numbers little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace tw3::engine {

inline constexpr uint32_t kPipeRequestHeader = 12;
inline constexpr uint32_t kPipeAnswerHeader = 8;
// Larger than any command carries; bigger lengths are refused rather than allocated.
inline constexpr uint32_t kPipeMaxPayload = 65536;

struct PipeRequest {
    uint32_t code = 0;
    uint32_t outCapacity = 0;
    std::vector<uint8_t> in;
};

struct PipeAnswer {
    bool ok = false;
    std::vector<uint8_t> out;
};

std::vector<uint8_t> EncodePipeRequest(uint32_t code, const void* in, uint32_t inLength, uint32_t outCapacity);
// From the 12 header bytes: false when a length is out of range.
bool DecodePipeRequestHeader(const uint8_t* header, uint32_t& code, uint32_t& inLength, uint32_t& outCapacity) noexcept;
std::vector<uint8_t> EncodePipeAnswer(const PipeAnswer& answer);
bool DecodePipeAnswerHeader(const uint8_t* header, bool& ok, uint32_t& outLength) noexcept;

} // namespace tw3::engine
