/*
 * Packs each message, header and payload, into one buffer but unpacks headers alone, so that a
 * reader can fetch the fixed-size header first and learn from it how many payload bytes follow.
 */
#include "client/engine/pipe_protocol.h"

#include "common/bytes.h"

namespace tw3::engine {

std::vector<uint8_t> EncodePipeRequest(uint32_t code, const void* in, uint32_t inLength, uint32_t outCapacity) {
    std::vector<uint8_t> bytes(kPipeRequestHeader + inLength);
    WriteLe32(&bytes[0], code);
    WriteLe32(&bytes[4], inLength);
    WriteLe32(&bytes[8], outCapacity);
    const auto* p = static_cast<const uint8_t*>(in);
    // With inLength 0 the loop never touches p, so `in` may be null then; otherwise it must cover
    // inLength bytes.
    for (uint32_t i = 0; i < inLength; ++i) bytes[kPipeRequestHeader + i] = p[i];
    return bytes;
}

bool DecodePipeRequestHeader(const uint8_t* header, uint32_t& code, uint32_t& inLength,
                             uint32_t& outCapacity) noexcept {
    code = ReadLe32(header);
    inLength = ReadLe32(header + 4);
    outCapacity = ReadLe32(header + 8);
    // The outputs are already filled when this is false, so use them only after true. A length of
    // exactly 65536 still passes.
    return inLength <= kPipeMaxPayload && outCapacity <= kPipeMaxPayload;
}

std::vector<uint8_t> EncodePipeAnswer(const PipeAnswer& answer) {
    std::vector<uint8_t> bytes(kPipeAnswerHeader + answer.out.size());
    WriteLe32(&bytes[0], answer.ok ? 1 : 0);
    WriteLe32(&bytes[4], static_cast<uint32_t>(answer.out.size()));
    for (size_t i = 0; i < answer.out.size(); ++i) bytes[kPipeAnswerHeader + i] = answer.out[i];
    return bytes;
}

bool DecodePipeAnswerHeader(const uint8_t* header, bool& ok, uint32_t& outLength) noexcept {
    ok = ReadLe32(header) != 0;
    outLength = ReadLe32(header + 4);
    return outLength <= kPipeMaxPayload;
}

} // namespace tw3::engine
