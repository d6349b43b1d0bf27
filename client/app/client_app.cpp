#include "client/app/client_app.h"

#include "client/profiles/profile_store.h"
#include "client/ui/main_window/win32/shell_actions.h"
#include "common/function_table.h"
#include "common/utf16.h"
#include "common/win32/owners.h"

namespace tw3::app {

namespace {
constexpr uint32_t kFaultLockWaitMs = 200;
} // namespace

ClientApp::ClientApp(const std::wstring& programName)
    : settings_(RegistrySettingsStore::ForProgram(FromWString(programName))),
      following_(settings_, ui::ProgramFollowing::Hooks{[this] { return window_.CanFollow(); },
                                                        [this] { window_.LoadFollowedProfile(); }}),
      window_(ui::MainWindow::Parts{editing_, settings_, following_, *this, *this, noDriver_}) {}

ClientApp::~ClientApp() = default;

void ClientApp::Run() {
    window_.RunModal(GetModuleHandleW(nullptr));
    // Every window of the desktop redraws: what our windows covered is painted again at once.
    InvalidateRect(nullptr, nullptr, TRUE);
}

bool ClientApp::Start() noexcept {
    try {
        lifecycle_ = std::make_unique<engine::ClientLifecycle>(
            engine::LifecyclePorts{platform_.events, platform_.clock, *platform_.transport, platform_.keyState,
                                   platform_.libraries, window_, *this, nullptr, &platform_.sessions});
    } catch (...) {
        return false;
    }
    // Armed before the start: the table goes to the driver during it, and a fault from then on
    // must withdraw it.
    faultArmed_.store(true);
    if (!lifecycle_->Start()) {
        faultArmed_.store(false);
        lifecycle_.reset();
        return false;
    }
    // Older injection libraries have no ReleaseAll: the fault path then only withdraws the table.
    BindFunctions(tw3::win32::ExportsOf(GetModuleHandleW(L"OndraDll.dll")), Optional{"ReleaseAll", releaseAll_});
    return true;
}

void ClientApp::ReleaseForFault() noexcept {
    if (!faultArmed_.exchange(false)) return;
    if (releaseAll_) releaseAll_();
    // A thread that faulted inside the engine may hold its lock: the table goes all the same.
    if (engine::Engine* e = Engine()) e->ClearDriverKeyTable(kFaultLockWaitMs);
}

void ClientApp::Shutdown() noexcept {
    faultArmed_.store(false);
    if (lifecycle_) lifecycle_->Shutdown();
}

void ClientApp::LoadActiveProfile(engine::Engine&) noexcept {
    ProfileContext ctx = window_.Context();
    std::lock_guard lock(editing_.Lock());
    loadActiveProfile(ctx, true);
    window_.SetDirty(false);
}

void ClientApp::FreeEditingProfile() noexcept {
    std::lock_guard lock(editing_.Lock());
    editing_.Unload();
}

void ClientApp::EndInstaller() noexcept {
    if (!sessionEnding_) ui::EndInstaller();
}

void ClientApp::ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) {
    engine::Engine* e = Engine();
    if (!e) return;
    engine::EditingProfileView view;
    view.block = profile.Block();
    view.macros = profile.Macros().data();
    view.macroCount = profile.MacroCount();
    view.pool = textPool ? textPool->data() : nullptr;
    view.poolBytes = static_cast<uint32_t>(textPool ? textPool->size() : profile.TextBytes());
    e->ApplyRuntimeProfile(view);
}

bool ClientApp::IsPlaying() {
    engine::Engine* e = Engine();
    return e && e->Player().IsPlaying();
}

void ClientApp::StopMacros() {
    if (engine::Engine* e = Engine()) e->Player().Stop();
}

void ClientApp::SetReady() noexcept {
    if (engine::Engine* e = Engine()) e->SetReady(true);
}

bool ClientApp::OnSessionChange(uint32_t event) noexcept {
    return lifecycle_ && !lifecycle_->OnSessionChange(event) && lifecycle_->RestorePending();
}

bool ClientApp::RetryRestore() noexcept { return !lifecycle_ || lifecycle_->RetryRestore(); }

void ClientApp::OnTimeChange() noexcept {
    if (engine::Engine* e = Engine()) e->OnTimeChange();
}

void ClientApp::EndSessionNow() noexcept {
    if (engine::Engine* e = Engine()) {
        e->Player().Stop();
        e->ClearDriverKeyTable(engine::Engine::kEndWaitMs);
        e->MacroKeys().EndRequests();
    }
}

bool ClientApp::MacroBankB() noexcept {
    engine::Engine* e = Engine();
    return e && e->MacroKeys().Bank() == 1;
}

} // namespace tw3::app
