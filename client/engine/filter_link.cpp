#include "client/engine/filter_link.h"

#include "common/protocol.h"

namespace tw3::engine {

bool FilterLink::Open() noexcept {
    if (open_.load()) return true;
    // Several threads retry the link; the first that gets the device also sets OndraDll up, and
    // the flag goes up only once the injection handles are there to be read.
    std::lock_guard<std::mutex> guard(openLock_);
    if (open_.load()) return true;
    if (!transport_.Open()) return false;
    if (injection_.Init && injection_.Init(kInjectionAccessConstant) > 0) {
        uint32_t keyboard = 0, mouse = 0;
        if (injection_.BackInKbGetHandle) injection_.BackInKbGetHandle(&keyboard);
        if (injection_.BackInMuGetHandle) injection_.BackInMuGetHandle(&mouse);
        keyboardHandle_.store(keyboard);
        mouseHandle_.store(mouse);
    }
    open_.store(1);
    return true;
}

void FilterLink::Close() noexcept {
    std::lock_guard<std::mutex> guard(openLock_);
    if (!open_.load()) return;
    transport_.Close();
    open_.store(0);
}

FilterLink::Sent FilterLink::SendStaged(uint32_t code, const void* in, uint32_t inLength, void* out,
                                        uint32_t outLength) noexcept {
    // The driver takes a command only right after the prefix, so a prefix and its command are
    // never interleaved with another thread's pair.
    std::lock_guard<std::mutex> guard(commandLock_);
    uint32_t got = 0;
    if (!transport_.Control(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, nullptr, 0, &got))
        return Sent::PrefixFailed;
    return transport_.Control(code, in, inLength, out, outLength, &got) ? Sent::Done : Sent::CommandFailed;
}

} // namespace tw3::engine
