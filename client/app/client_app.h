// The client's composition root: it builds and owns the system ports, the settings, the editing
// profile, the program following and the engine's lifecycle, and builds the main window, handing
// it the narrow interfaces it needs. It is the profile core's EnginePort and the lifecycle's hooks;
// the window asks it, never the engine, through ClientControl.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "client/engine/client_lifecycle.h"
#include "client/engine/win32/engine_platform.h"
#include "client/profiles/editing_profile.h"
#include "client/profiles/profile_ports.h"
#include "client/profiles/win32/registry_settings_store.h"
#include "client/ui/main_window/client_control.h"
#include "client/ui/main_window/win32/main_window.h"
#include "client/ui/main_window/win32/program_following.h"

namespace tw3::app {

class ClientApp final : private EnginePort, private engine::LifecycleHooks, private ui::ClientControl {
public:
    // `programName`: the program's file name without its extension, which names its settings.
    explicit ClientApp(const std::wstring& programName);
    ~ClientApp() override;
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    // Runs the main window until the client exits.
    void Run();
    // From the last-chance handler, on any thread: lets go of every key and button injected for
    // us and withdraws the key table, each with a bounded wait. Does nothing before start-up is
    // done or once shutdown began.
    void ReleaseForFault() noexcept;

private:
    engine::Engine* Engine() noexcept { return lifecycle_ ? lifecycle_->GetEngine() : nullptr; }

    // EnginePort
    void ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) override;
    bool IsPlaying() override;
    void StopMacros() override;
    // engine::LifecycleHooks
    void* WindowHandle() noexcept override { return window_.Handle(); }
    void LoadActiveProfile(engine::Engine& engine) noexcept override;
    void ClearRecorder() noexcept override {}
    bool SetUpWindow() noexcept override { return window_.SetUpWindow(); }
    void StartLockIndicator() noexcept override { window_.StartLockIndicator(); }
    void PostDeferredInit() noexcept override { window_.PostDeferredInit(); }
    void CloseDialogs() noexcept override { window_.CloseDialogs(); }
    void EndInstaller() noexcept override;
    void RemoveTrayIcon() noexcept override { window_.RemoveTrayIcon(); }
    void DisableApply() noexcept override { window_.SetDirty(false); }
    void FreeEditingProfile() noexcept override;
    // ui::ClientControl
    bool Start() noexcept override;
    void Shutdown() noexcept override;
    void SetReady() noexcept override;
    bool OnSessionChange(uint32_t event) noexcept override;
    bool RetryRestore() noexcept override;
    void OnTimeChange() noexcept override;
    void EndSessionNow() noexcept override;
    void NoteSessionEnding() noexcept override { sessionEnding_ = true; }
    bool MacroBankB() noexcept override;

    engine::Win32EnginePlatform platform_;
    RegistrySettingsStore settings_;
    ui::ProgramFollowing following_; // the profile core reads the settings through it
    ui::NoDriverControl noDriver_{platform_.link, settings_};
    EditingProfile editing_;
    ui::MainWindow window_;
    // Made by the window's initialisation, gone before the window: the engine calls the window.
    std::unique_ptr<engine::ClientLifecycle> lifecycle_;
    std::atomic<bool> faultArmed_{false};
    bool sessionEnding_ = false;             // the installer is left alone then: no program starts at logoff
    int(__stdcall* releaseAll_)() = nullptr; // OndraDll's, when it has one
};

} // namespace tw3::app
