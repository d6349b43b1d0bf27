#include "client/engine/client_lifecycle.h"

#include <cstring>

namespace tw3::engine {

namespace {

template <typename Function>
bool Fetch(LibraryPort& port, LibraryPort::Module module, const char* name, Function& out) {
    static_assert(sizeof(Function) == sizeof(void*));
    void* address = port.Find(module, name);
    if (!address) return false;
    std::memcpy(&out, &address, sizeof address);
    return true;
}

template <typename Table, typename Fill>
bool Bind(LibraryPort& port, const std::u16string& path, LibraryPort::Module& module, Table& table, Fill fill) {
    module = port.Load(path);
    if (!module) return false;
    Table fetched{};
    if (!fill(module, fetched)) {
        port.Unload(module);
        module = 0;
        return false;
    }
    table = fetched;
    return true;
}

} // namespace

bool BindCrelink(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, CrelinkFunctions& t) {
    return Bind(port, folder + u"Crelink.dll", module, t, [&](LibraryPort::Module m, CrelinkFunctions& f) {
        return Fetch(port, m, "Debug", f.Debug) && Fetch(port, m, "Init", f.Init) && Fetch(port, m, "End", f.End) &&
               Fetch(port, m, "RequestGetDeviceCount", f.RequestGetDeviceCount) &&
               Fetch(port, m, "DeleteRequestFromUnitId", f.DeleteRequestFromUnitId) &&
               Fetch(port, m, "DeleteRequestFromHandle", f.DeleteRequestFromHandle) &&
               Fetch(port, m, "RequestWrite", f.RequestWrite) &&
               Fetch(port, m, "RequestStatusWrite", f.RequestStatusWrite) &&
               Fetch(port, m, "RequestStatusGet", f.RequestStatusGet) &&
               Fetch(port, m, "RequestAsyncRead", f.RequestAsyncRead);
    });
}

bool BindInjection(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module,
                   InjectionFunctions& t) {
    return Bind(port, folder + u"OndraDll.dll", module, t, [&](LibraryPort::Module m, InjectionFunctions& f) {
        return Fetch(port, m, "Init", f.Init) && Fetch(port, m, "End", f.End) &&
               Fetch(port, m, "KeyPress", f.KeyPress) && Fetch(port, m, "KeyDown", f.KeyDown) &&
               Fetch(port, m, "KeyUp", f.KeyUp) && Fetch(port, m, "LeftClick", f.LeftClick) &&
               Fetch(port, m, "RightClick", f.RightClick) && Fetch(port, m, "MiddleClick", f.MiddleClick) &&
               Fetch(port, m, "LeftDoubleClick", f.LeftDoubleClick) && Fetch(port, m, "MoveTo", f.MoveTo) &&
               Fetch(port, m, "MoveR", f.MoveR) && Fetch(port, m, "MouseWheel", f.MouseWheel) &&
               Fetch(port, m, "BackInKbGetHandle", f.BackInKbGetHandle) &&
               Fetch(port, m, "BackInMuGetHandle", f.BackInMuGetHandle) &&
               Fetch(port, m, "VKSendKeyEx_KB", f.VKSendKeyEx_KB) &&
               Fetch(port, m, "VKSendAkeysSeq_KB", f.VKSendAkeysSeq_KB) &&
               Fetch(port, m, "VKSendAkeysAsync_KB", f.VKSendAkeysAsync_KB) &&
               Fetch(port, m, "VKSendAkeysSync_KB", f.VKSendAkeysSync_KB) &&
               Fetch(port, m, "VKSendWinMakeCodeAsync_KB", f.VKSendWinMakeCodeAsync_KB) &&
               Fetch(port, m, "VKSendWinMakeCodeSync_KB", f.VKSendWinMakeCodeSync_KB) &&
               Fetch(port, m, "VKSendWinMakeCodeSingle_KB", f.VKSendWinMakeCodeSingle_KB) &&
               Fetch(port, m, "VKSendMsVirtualKeyAsync_KB", f.VKSendMsVirtualKeyAsync_KB) &&
               Fetch(port, m, "VKSendMsVirtualKeySync_KB", f.VKSendMsVirtualKeySync_KB) &&
               Fetch(port, m, "VKSendKeyEx_MU", f.VKSendKeyEx_MU) &&
               Fetch(port, m, "VKSendKeyAction_MU", f.VKSendKeyAction_MU);
    });
}

bool BindKemdo(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, KemdoFunctions& t) {
    return Bind(port, folder + u"Kemdo.dll", module, t, [&](LibraryPort::Module m, KemdoFunctions& f) {
        return Fetch(port, m, "Kemdo", f.Kemdo) && Fetch(port, m, "Kemdo2", f.Kemdo2);
    });
}

bool BindUser32(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, User32Functions& t) {
    return Bind(port, folder + u"User32.dll", module, t, [&](LibraryPort::Module m, User32Functions& f) {
        return Fetch(port, m, "SetLayeredWindowAttributes", f.SetLayeredWindowAttributes);
    });
}

ClientLifecycle::~ClientLifecycle() {
    // A dispatcher left behind at shutdown that has still not ended uses the engine until the
    // process ends.
    if (engine_ && dispatcherLeft_ && !engine_->StopDispatcher(1000)) static_cast<void>(engine_.release());
    engine_.reset();
}

bool ClientLifecycle::Start() {
    LibraryPort& lib = ports_.libraries;
    const std::u16string programFolder = lib.ProgramFolder();
    const std::u16string systemFolder = lib.SystemFolder();
    // Without both folders a bare file name would send the loader down the search path.
    if (programFolder.empty() || systemFolder.empty()) return false;
    if (!BindCrelink(lib, programFolder, crelink_, libs_.crelink)) return false;
    if (libs_.crelink.Init(0) <= 0) return false;
    if (!BindInjection(lib, programFolder, injection_, libs_.injection)) return false;
    if (!BindKemdo(lib, programFolder, kemdo_, libs_.kemdo)) return false;

    engine_ = std::make_unique<Engine>(
        EnginePorts{ports_.events, ports_.clock, ports_.transport, ports_.keyState, ports_.window, ports_.memory},
        libs_);
    engine_->WriteBankReport(); // {5, 2}: bank A
    engine_->OpenMacroKeyRead();
    if (!BindUser32(lib, systemFolder, user32_, user32Functions_)) return false;
    ports_.window.LoadActiveProfile(*engine_);
    ports_.window.ClearRecorder();
    if (!ports_.window.SetUpWindow()) return false;
    engine_->CreateKeyEvents();
    engine_->OpenLink();
    engine_->StartPlayer();
    engine_->StartAttachWatcher();
    ports_.window.StartLockIndicator();
    engine_->StartDispatcher();
    ports_.window.PostDeferredInit();

    // Session notifications are optional: without them the table simply stays in place.
    if (const LibraryPort::Module wts = lib.Load(systemFolder + u"WtsApi32.dll")) {
        WtsRegisterSessionNotification reg = nullptr;
        if (Fetch(lib, wts, "WTSRegisterSessionNotification", reg)) reg(ports_.window.WindowHandle(), 0);
        lib.Unload(wts);
    }
    return true;
}

bool ClientLifecycle::Shutdown() noexcept {
    LibraryPort& lib = ports_.libraries;
    ports_.window.CloseDialogs();
    ports_.window.EndInstaller();
    if (engine_) {
        engine_->StopMacros();
        engine_->ExitPlayer();
        engine_->ClearDriverKeyTable(1000);
        // Asked to stop rather than killed, so it cannot leave the RuntimeLock held; a
        // dispatcher stuck inside an action is left behind after a second.
        dispatcherLeft_ = !engine_->StopDispatcher(1000);
        if (!dispatcherLeft_) engine_->CloseKeyEvents();
    }
    ports_.window.RemoveTrayIcon();
    ports_.window.DisableApply();
    if (crelink_) {
        if (engine_) engine_->EndMacroKeyRequests();
        if (libs_.crelink.End) libs_.crelink.End(0);
        lib.Unload(crelink_);
        crelink_ = 0;
    }
    // A dispatcher left inside an action may still be running in OndraDll or Kemdo: their code
    // stays mapped until the process ends.
    if (injection_) {
        if (libs_.injection.End) libs_.injection.End();
        if (!dispatcherLeft_) lib.Unload(injection_);
        injection_ = 0;
    }
    if (kemdo_ && !dispatcherLeft_) lib.Unload(kemdo_);
    if (user32_) lib.Unload(user32_);
    kemdo_ = user32_ = 0;
    if (engine_) engine_->ClearPlayQueue();
    ports_.window.FreeEditingProfile();
    if (engine_) {
        engine_->FreeRuntimeProfile(1000);
        engine_->CloseLink();
        engine_->StopAttachWatcher();
    }
    return true;
}

} // namespace tw3::engine
