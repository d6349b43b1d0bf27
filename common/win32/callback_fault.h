// The edge of a procedure that Windows calls back (window, dialog, subclass and hook procedures).
// A 32-bit process on 64-bit Windows, and any process under Wine, may have a fault raised inside
// such a procedure swallowed where the kernel's callback returns, when nothing inside handled it:
// the process would then run on half-done, with keys held and the key table in place. A procedure
// run through AtCallbackEdge has a fault frame of its own inside that edge: a fault that reaches it
// goes to the process's last-chance handler (the filter of SetUnhandledExceptionFilter), and the
// process ends with the fault's code, as it would at the top of a thread.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tw3::win32 {

intptr_t CallWithFaultFrame(intptr_t (*body)(void* context), void* context) noexcept;

template <typename Body>
auto AtCallbackEdge(Body&& body) noexcept {
    using Result = decltype(body());
    using Stored = std::remove_reference_t<Body>;
    if constexpr (std::is_void_v<Result>) {
        CallWithFaultFrame(
            [](void* context) -> intptr_t {
                (*static_cast<Stored*>(context))();
                return 0;
            },
            &body);
    } else {
        return static_cast<Result>(CallWithFaultFrame(
            [](void* context) -> intptr_t { return static_cast<intptr_t>((*static_cast<Stored*>(context))()); },
            &body));
    }
}

} // namespace tw3::win32
