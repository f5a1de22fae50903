#include "engine/tellwick_engine.h"

#include <string>

#include "core/window_bridge.h"

namespace tellwick {

TellwickEngine::TellwickEngine(WindowBridge& bridge, const Clock& clock)
    : bridge_(bridge),
      parser_(*this),
      loader_(image_, bridge),
      link_(bridge, parser_, clock),
      update_(bridge, link_, parser_, image_, clock),
      service_(bridge, link_) {
    link_.SetPortLostHandler([this] {
        // On the receive thread, which cannot close its own port: hand the close over.
        bridge_.PostToOwner([this] { OnPortLost(); });
    });
}

TellwickEngine::~TellwickEngine() {
    Shutdown();
}

bool TellwickEngine::ClosePort() {
    update_.StopSenderThread();
    return link_.ClosePort();
}

void TellwickEngine::Shutdown() {
    update_.StopSenderThread();
    link_.Release();
}

void TellwickEngine::SetEventSink(EngineEventSink* sink) {
    events_.SetSink(sink);
    update_.SetEventSink(sink);
    service_.SetEventSink(sink);
}

void TellwickEngine::OnPortLost() {
    if (!link_.IsOpen())
        return;
    const std::string path = link_.port_path();
    if (!ClosePort()) {
        events_.Emit(PortLost{.closed = false});
        if (on_close_failed_)
            on_close_failed_();
        return;
    }
    events_.Emit(PortLost{.closed = true});
    // Unlike a Close, a loss ends the phase texts: they would go on blinking "programing"
    // with no port open. The status bar keeps the loss.
    bridge_.StopUpdateTimer();
    const std::string loss = "Serial port " + path + " was lost.";
    bridge_.SetStatusText(loss);
    bridge_.ShowMessage(loss, MessageIcon::StopIcon, "The device or its adapter was disconnected.");
}

}  // namespace tellwick
