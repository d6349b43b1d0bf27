#include "sim/filter_sim.h"

#include <cstring>

#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::sim {

using namespace tw3::engine;

FilterSimulator::~FilterSimulator() {
    for (Handle h : keyEvents_)
        if (h) events_.CloseEvent(h);
    if (attachEvent_) events_.CloseEvent(attachEvent_);
}

PipeAnswer FilterSimulator::Serve(const PipeRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    PipeAnswer answer;
    if (request.code == kIoctlCommandPrefix) {
        answer.ok = request.in.size() == sizeof kCommandPrefix &&
                    std::memcmp(request.in.data(), kCommandPrefix, sizeof kCommandPrefix) == 0;
        prefixAccepted_ = answer.ok;
        return answer;
    }
    // Every other command is taken only right after an accepted prefix.
    const bool prefixed = prefixAccepted_;
    prefixAccepted_ = false;
    if (!prefixed) return answer;
    if (request.code == kIoctlSetKeyTable) {
        if (request.in.empty()) {
            hasTable_ = false;
            answer.ok = true;
        } else if (request.in.size() == sizeof table_) {
            std::memcpy(&table_, request.in.data(), sizeof table_);
            hasTable_ = true;
            answer.ok = true;
        }
    } else if (request.code == kIoctlAttachQuery) {
        if (request.in.size() == 8 && request.outCapacity >= 4) {
            attachRegistered_ = true;
            answer.ok = true;
            answer.out.resize(4);
            WriteLe32(answer.out.data(), static_cast<uint32_t>(attachState_));
        }
    }
    return answer;
}

FilterSimulator::StrokeResult FilterSimulator::Stroke(uint16_t makeCode, uint16_t flags) {
    std::lock_guard<std::mutex> guard(lock_);
    StrokeResult result;
    if (!hasTable_) return result;
    for (int n = 0; n < kKeyEventCount; ++n) {
        const DriverKeyEntry& e = table_.entries[n];
        if (e.makeCode != makeCode || e.flags != flags) continue;
        result.dropped = e.disposition == kDispositionDrop;
        if (e.notify == kNotifySignal) {
            // The handle in the table belongs to the client's process; open the event by name.
            if (!keyEvents_[n]) keyEvents_[n] = events_.CreateNamedEvent(KeyEventName(n));
            if (keyEvents_[n]) {
                events_.SetEvent(keyEvents_[n]);
                result.signalled = n;
            }
        }
        break;
    }
    return result;
}

void FilterSimulator::SetAttachState(int32_t state) {
    std::lock_guard<std::mutex> guard(lock_);
    attachState_ = state;
    if (!attachRegistered_) return;
    if (!attachEvent_) attachEvent_ = events_.CreateNamedEvent(AttachEventName());
    if (attachEvent_) events_.SetEvent(attachEvent_);
}

bool FilterSimulator::HasTable() {
    std::lock_guard<std::mutex> guard(lock_);
    return hasTable_;
}

DriverKeyTable FilterSimulator::Table() {
    std::lock_guard<std::mutex> guard(lock_);
    return table_;
}

void ServeFrames(FilterSimulator& sim, const std::function<bool(void*, size_t)>& read,
                 const std::function<bool(const void*, size_t)>& write) {
    for (;;) {
        uint8_t header[kPipeRequestHeader];
        if (!read(header, sizeof header)) return;
        PipeRequest request;
        uint32_t inLength = 0;
        if (!DecodePipeRequestHeader(header, request.code, inLength, request.outCapacity)) return;
        request.in.resize(inLength);
        if (inLength && !read(request.in.data(), inLength)) return;
        PipeAnswer answer = sim.Serve(request);
        if (answer.out.size() > request.outCapacity) answer = PipeAnswer{};
        const std::vector<uint8_t> bytes = EncodePipeAnswer(answer);
        if (!write(bytes.data(), bytes.size())) return;
    }
}

bool SimulatedTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    const std::vector<uint8_t> frame = EncodePipeRequest(code, in, inLength, outCapacity);
    size_t readAt = 0;
    std::vector<uint8_t> answer;
    ServeFrames(
        sim_,
        [&](void* buffer, size_t length) {
            if (frame.size() - readAt < length) return false;
            std::memcpy(buffer, frame.data() + readAt, length);
            readAt += length;
            return true;
        },
        [&](const void* bytes, size_t length) {
            answer.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
            return true;
        });
    bool ok = false;
    uint32_t length = 0;
    if (answer.size() < kPipeAnswerHeader || !DecodePipeAnswerHeader(answer.data(), ok, length)) return false;
    if (length > outCapacity || answer.size() != kPipeAnswerHeader + length) return false;
    if (length) std::memcpy(out, answer.data() + kPipeAnswerHeader, length);
    if (outLength) *outLength = length;
    return ok;
}

} // namespace tw3::sim
