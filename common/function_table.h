// Binds a library's functions by name into a table of typed pointers, all or nothing: when any
// required name is missing, no slot of the table is touched and the caller can unload the library
// whole. An optional slot is filled when its name is there and set to null when it is not; it never
// makes the binding fail. The lookup is whatever finds an address by name (GetProcAddress in a
// port, a map in a test).
#pragma once

#include <cstring>
#include <type_traits>

namespace tw3 {

// One slot of a function table and the exported name that fills it.
template <typename Function>
struct Named {
    const char* name;
    Function& slot;
    static constexpr bool kRequired = true;
};

template <typename Function>
Named(const char*, Function&) -> Named<Function>;

// A slot the library may lack (a function newer systems have, an export newer builds add).
template <typename Function>
struct Optional {
    const char* name;
    Function& slot;
    static constexpr bool kRequired = false;
};

template <typename Function>
Optional(const char*, Function&) -> Optional<Function>;

// Looks every name up first and fills the slots only when all the required ones were found.
// Lookup is void*(const char* name), returning nullptr for a missing name.
template <typename Lookup, typename... Slots>
bool BindFunctions(Lookup&& lookup, Slots... slots) noexcept {
    static_assert(((sizeof(std::remove_reference_t<decltype(slots.slot)>) == sizeof(void*)) && ...),
                  "every slot must be a plain function pointer");
    void* found[sizeof...(Slots)] = {};
    size_t i = 0;
    const bool all = (((found[i] = lookup(slots.name)), (found[i++] != nullptr || !Slots::kRequired)) && ...);
    if (!all) return false;
    i = 0;
    ((std::memcpy(&slots.slot, &found[i++], sizeof(void*))), ...);
    return true;
}

} // namespace tw3
