#include "engine/tellwick_engine.h"

#include <string>

#include "core/window_bridge.h"
#include "engine/failure_text.h"

namespace tellwick {

TellwickEngine::TellwickEngine(WindowBridge& bridge, const Clock& clock)
    : TellwickEngine(bridge, nullptr, clock) {}

TellwickEngine::TellwickEngine(WindowBridge& bridge, const FirmwareImage* shared_image,
                               const Clock& clock)
    : bridge_(bridge),
      parser_(*this),
      loader_(image_, bridge),
      link_(bridge, parser_, clock),
      update_(bridge, link_, parser_, shared_image ? *shared_image : image_, clock),
      service_(bridge, link_),
      silence_(clock),
      answer_watch_(bridge, service_, clock) {
    link_.SetPortLostHandler([this] {
        // On the receive thread, which cannot close its own port: hand the close over.
        bridge_.PostToOwner([this] { OnPortLost(); });
    });
    // On the window's thread, after its write was given up.
    link_.SetLineFailureHandler([this](const PortFailure& failure) { ShowFailure(failure); });
}

TellwickEngine::~TellwickEngine() {
    Shutdown();
}

namespace {

// From the erase on, the device no longer holds a whole firmware.
bool FirmwareTouched(UpdatePhase phase) {
    return phase >= UpdatePhase::Erase && phase != UpdatePhase::Done;
}

}  // namespace

bool TellwickEngine::UpdateInProgress() const {
    // The phase is Done only once the device's DoneNotice has confirmed the whole image;
    // until then, the wait for that notice included, the update runs. Without a port nothing
    // more can reach the device either way.
    return update_.running() && update_.phase() != UpdatePhase::Done && link_.IsOpen();
}

void TellwickEngine::StartUpdate() {
    if (bridge_.GetTargetIndex() < 0) {
        bridge_.ShowMessage(kChooseTargetText, MessageIcon::WarningIcon);
        return;
    }
    silence_.Restart();
    answer_watch_.Forget();  // the phase texts take the status bar
    update_.StartUpdate();
}

void TellwickEngine::StopUpdate() {
    const bool touched = update_.running() && FirmwareTouched(update_.phase());
    update_.StopUpdate();
    if (touched)
        bridge_.SetStatusText(kStoppedMayNotStartText);
}

PortResult TellwickEngine::OpenPort() {
    PortResult result = link_.OpenPort();
    if (result.failure)
        ShowFailure(*result.failure);
    return result;
}

PortResult TellwickEngine::ClosePort() {
    // An update left running would keep its timer and its phase texts over a closed port,
    // and a later Open would find it still "running".
    const bool abandoning = UpdateInProgress();
    if (abandoning)
        update_.StopUpdate();
    // An update that ended on its own meanwhile may still have its sender showing the end:
    // it finishes before the port closes, so that the closed port's controls come last.
    update_.StopSenderThread();
    PortResult result = link_.ClosePort();
    if (result.failure) {
        ShowFailure(*result.failure);
        return result;
    }
    answer_watch_.Forget();  // no answer can come now
    // The readings of a device that may no longer be there.
    bridge_.SetVersionText("");
    bridge_.SetTemperatureText("");
    if (abandoning)
        bridge_.SetStatusText(kAbandonedText);
    return result;
}

void TellwickEngine::ShowFailure(const PortFailure& failure) {
    bridge_.ShowMessage(FailureTitle(failure), MessageIcon::NoIcon, FailureDetail(failure));
}

void TellwickEngine::LoadImageFile() {
    if (const ImageResult loaded = loader_.LoadImageFile(); loaded.failure)
        ShowImageFailure(bridge_, *loaded.failure);
}

void TellwickEngine::Shutdown() {
    answer_watch_.Forget();
    update_.StopSenderThread();
    link_.Release();
}

void TellwickEngine::SetEventSink(EngineEventSink* sink) {
    events_.SetSink(sink);
    update_.SetEventSink(sink);
    service_.SetEventSink(sink);
}

void TellwickEngine::OnUpdateTimer() {
    // A wait that has gone on too long shows its words in place of the phase text.
    const std::optional<std::string> notice =
        update_.running() ? silence_.Text(update_.waiting()) : std::nullopt;
    update_.OnUpdateTimer(notice ? std::string_view(*notice) : std::string_view());
}

void TellwickEngine::HandlePhaseReply(std::uint8_t subcode) {
    events_.Emit(PhaseAnswered{subcode});
    service_.HandleOtherStatus(subcode);
    update_.HandlePhaseReply(subcode);
}

void TellwickEngine::HandleOwnFrame(std::uint8_t command) {
    events_.Emit(OwnFrameReturned{command});
    silence_.OnOwnFrame();
    service_.HandleOwnFrame();
}

void TellwickEngine::OnPortLost() {
    if (!link_.IsOpen())
        return;
    const std::string path = link_.port_path();
    const bool abandoning = UpdateInProgress();
    if (!ClosePort()) {
        events_.Emit(PortLost{.closed = false});
        if (on_close_failed_)
            on_close_failed_();
        return;
    }
    events_.Emit(PortLost{.closed = true});
    answer_watch_.Forget();  // the loss takes the status bar
    // Unlike a Close, a loss ends the phase texts: they would go on blinking "programing"
    // with no port open. The status bar keeps the loss.
    bridge_.StopUpdateTimer();
    const std::string loss = PortLostTitle(path);
    bridge_.SetStatusText(loss);
    std::string detail = PortLostDetail();
    if (abandoning)
        detail += std::string(" ") + kMayNotStartText;
    bridge_.ShowMessage(loss, MessageIcon::StopIcon, detail);
}

}  // namespace tellwick
