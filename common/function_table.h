// Binds a library's functions by name into a table of typed pointers, all or nothing: when any
// name is missing, no slot of the table is touched and the caller can unload the library whole.
// The lookup is whatever finds an address by name (GetProcAddress in a port, a map in a test).
#pragma once

#include <cstring>
#include <tuple>

namespace tw3 {

// One slot of a function table and the exported name that fills it.
template <typename Function>
struct Named {
    const char* name;
    Function& slot;
};

template <typename Function>
Named(const char*, Function&) -> Named<Function>;

// Looks every name up first and fills the slots only when all were found. Lookup is
// void*(const char* name), returning nullptr for a missing name.
template <typename Lookup, typename... Functions>
bool BindFunctions(Lookup&& lookup, Named<Functions>... slots) noexcept {
    static_assert(((sizeof(Functions) == sizeof(void*)) && ...), "every slot must be a plain function pointer");
    void* found[sizeof...(Functions)] = {};
    size_t i = 0;
    const bool all = (((found[i++] = lookup(slots.name)) != nullptr) && ...);
    if (!all) return false;
    i = 0;
    ((std::memcpy(&slots.slot, &found[i++], sizeof(void*))), ...);
    return true;
}

} // namespace tw3
