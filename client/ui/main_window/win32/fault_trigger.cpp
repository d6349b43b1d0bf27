#include "client/ui/main_window/win32/fault_trigger.h"

#include <cstdint>
#include <thread>

namespace tw3::ui {

#ifdef TW3_FAULT_TRIGGER
namespace {
// At an address the compiler cannot see.
void FaultNow() {
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}
} // namespace

void FaultOnRequest(bool ownThread) {
    if (ownThread) std::thread(FaultNow).detach();
    else FaultNow();
}
#endif

} // namespace tw3::ui
