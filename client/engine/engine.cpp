/*
 * Keeps the ports and libraries it is given, and on destruction asks its threads to stop before it
 * closes the events they may use.
 */
#include "client/engine/engine.h"

namespace tw3::engine {

Engine::Engine(const EnginePorts& ports, const EngineLibraries& libraries) : ports_(ports), libs_(libraries) {}

Engine::~Engine() {
    StopDispatcher(5000);
    StopAttachWatcher();
    if (player_.joinable()) {
        stopRequest_.store(1);
        ExitPlayer();
    }
    DetachNotifications();
    for (Handle h : {waiterStop_, watcherStopEvent_})
        if (h) ports_.events.CloseEvent(h);
    CloseKeyEvents();
}

} // namespace tw3::engine
