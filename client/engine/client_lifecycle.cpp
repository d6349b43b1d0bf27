#include "client/engine/client_lifecycle.h"

#include "common/function_table.h"

namespace tw3::engine {

namespace {

// Loads a library by full path and binds every named function, all or nothing: when one is
// missing the library is unloaded again and the table left as it was.
template <typename... Functions>
bool Bind(LibraryPort& port, const std::u16string& path, LibraryPort::Module& module, Named<Functions>... slots) {
    module = port.Load(path);
    if (!module) return false;
    const LibraryPort::Module loaded = module;
    if (BindFunctions([&](const char* name) { return port.Find(loaded, name); }, slots...)) return true;
    port.Unload(module);
    module = 0;
    return false;
}

} // namespace

bool BindCrelink(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, CrelinkFunctions& t) {
    return Bind(port, folder + u"Crelink.dll", module, Named{"Debug", t.Debug}, Named{"Init", t.Init},
                Named{"End", t.End}, Named{"RequestGetDeviceCount", t.RequestGetDeviceCount},
                Named{"DeleteRequestFromUnitId", t.DeleteRequestFromUnitId},
                Named{"DeleteRequestFromHandle", t.DeleteRequestFromHandle}, Named{"RequestWrite", t.RequestWrite},
                Named{"RequestStatusWrite", t.RequestStatusWrite}, Named{"RequestStatusGet", t.RequestStatusGet},
                Named{"RequestAsyncRead", t.RequestAsyncRead});
}

bool BindInjection(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module,
                   InjectionFunctions& t) {
    return Bind(port, folder + u"OndraDll.dll", module, Named{"Init", t.Init}, Named{"End", t.End},
                Named{"KeyPress", t.KeyPress}, Named{"KeyDown", t.KeyDown}, Named{"KeyUp", t.KeyUp},
                Named{"LeftClick", t.LeftClick}, Named{"RightClick", t.RightClick}, Named{"MiddleClick", t.MiddleClick},
                Named{"LeftDoubleClick", t.LeftDoubleClick}, Named{"MoveTo", t.MoveTo}, Named{"MoveR", t.MoveR},
                Named{"MouseWheel", t.MouseWheel}, Named{"BackInKbGetHandle", t.BackInKbGetHandle},
                Named{"BackInMuGetHandle", t.BackInMuGetHandle}, Named{"VKSendKeyEx_KB", t.VKSendKeyEx_KB},
                Named{"VKSendAkeysSeq_KB", t.VKSendAkeysSeq_KB}, Named{"VKSendAkeysAsync_KB", t.VKSendAkeysAsync_KB},
                Named{"VKSendAkeysSync_KB", t.VKSendAkeysSync_KB},
                Named{"VKSendWinMakeCodeAsync_KB", t.VKSendWinMakeCodeAsync_KB},
                Named{"VKSendWinMakeCodeSync_KB", t.VKSendWinMakeCodeSync_KB},
                Named{"VKSendWinMakeCodeSingle_KB", t.VKSendWinMakeCodeSingle_KB},
                Named{"VKSendMsVirtualKeyAsync_KB", t.VKSendMsVirtualKeyAsync_KB},
                Named{"VKSendMsVirtualKeySync_KB", t.VKSendMsVirtualKeySync_KB},
                Named{"VKSendKeyEx_MU", t.VKSendKeyEx_MU}, Named{"VKSendKeyAction_MU", t.VKSendKeyAction_MU});
}

bool BindKemdo(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, KemdoFunctions& t) {
    return Bind(port, folder + u"Kemdo.dll", module, Named{"Kemdo", t.Kemdo}, Named{"Kemdo2", t.Kemdo2});
}

bool BindUser32(LibraryPort& port, const std::u16string& folder, LibraryPort::Module& module, User32Functions& t) {
    return Bind(port, folder + u"User32.dll", module,
                Named{"SetLayeredWindowAttributes", t.SetLayeredWindowAttributes});
}

// A thread left behind at shutdown keeps its share of the engine's parts until it ends.
ClientLifecycle::~ClientLifecycle() { engine_.reset(); }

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
        EngineHost{ports_.events, ports_.clock, ports_.transport, ports_.keyState, ports_.memory}, ports_.window,
        libs_);
    engine_->MacroKeys().WriteBankReport(); // bank A
    engine_->MacroKeys().OpenRead();
    if (!BindUser32(lib, systemFolder, user32_, user32Functions_)) return false;
    // The events first: the profile's table names them, and the driver drops a bound key it
    // has no event for.
    engine_->Runtime().CreateKeyEvents();
    ports_.window.LoadActiveProfile(*engine_);
    ports_.window.ClearRecorder();
    if (!ports_.window.SetUpWindow()) {
        // The process ends now: a table left with the driver would keep bound keys dropped.
        engine_->ClearDriverKeyTable();
        return false;
    }
    engine_->Link().Open();
    engine_->StartPlayer();
    engine_->StartAttachWatcher();
    ports_.window.StartLockIndicator();
    engine_->StartDispatcher();
    ports_.window.PostDeferredInit();

    // Optional: without them the table simply stays in place.
    sessions_.Start(ports_.window.WindowHandle());
    return true;
}

bool ClientLifecycle::Shutdown() noexcept {
    LibraryPort& lib = ports_.libraries;
    // Undone while the window still exists, as the system asks; session changes from now on find
    // the client shutting down anyway.
    sessions_.End();
    ports_.window.CloseDialogs();
    ports_.window.EndInstaller();
    if (engine_) {
        // A player stuck inside an injection or Kemdo call is left behind after a second, like
        // the dispatcher below: the shutdown goes on without it.
        const bool playerStopped = engine_->Player().Stop(kThreadWaitMs);
        playerLeft_ = !engine_->ExitPlayer(kThreadWaitMs) || !playerStopped;
        engine_->ClearDriverKeyTable(kThreadWaitMs);
        // Asked to stop rather than killed, so it cannot leave the RuntimeLock held; a
        // dispatcher stuck inside an action is left behind after a second.
        dispatcherLeft_ = !engine_->StopDispatcher(kThreadWaitMs);
        if (!dispatcherLeft_) engine_->Runtime().CloseKeyEvents();
    }
    const bool leftInLibraries = dispatcherLeft_ || playerLeft_;
    ports_.window.RemoveTrayIcon();
    ports_.window.DisableApply();
    if (crelink_) {
        if (engine_) engine_->MacroKeys().EndRequests();
        if (libs_.crelink.End) libs_.crelink.End(0);
        lib.Unload(crelink_);
        crelink_ = 0;
    }
    // A thread left inside an action may still be running in OndraDll or Kemdo: their code stays
    // mapped until the process ends.
    if (injection_) {
        if (libs_.injection.End) libs_.injection.End();
        if (!leftInLibraries) lib.Unload(injection_);
        injection_ = 0;
    }
    if (kemdo_ && !leftInLibraries) lib.Unload(kemdo_);
    if (user32_) lib.Unload(user32_);
    kemdo_ = user32_ = 0;
    if (engine_) engine_->Player().ClearQueue();
    ports_.window.FreeEditingProfile();
    if (engine_) {
        engine_->FreeRuntimeProfile(kThreadWaitMs);
        // The watcher first: it asks the device through the link, which must not close under it.
        engine_->StopAttachWatcher(kThreadWaitMs);
        engine_->Link().Close();
    }
    return true;
}

} // namespace tw3::engine
