// The loader: libraries by full path, functions by name, and the two folders they come from.
#pragma once

#include "client/engine/engine_ports.h"

namespace tw3::engine {

class Win32Libraries final : public LibraryPort {
public:
    Module Load(std::u16string_view fullPath) noexcept override;
    void* Find(Module module, const char* name) noexcept override;
    void Unload(Module module) noexcept override;
    std::u16string ProgramFolder() override;
    std::u16string SystemFolder() override;
};

} // namespace tw3::engine
