// The whole state of the tool, shared by the dialog and the console tool: the parser, the
// serial link, the firmware image, the update engine and the service commands. Each button
// of the window reaches one operation here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/clock.h"
#include "core/engine_events.h"
#include "engine/no_answer_notice.h"
#include "protocol/frame_parser.h"
#include "protocol/reply_handlers.h"
#include "serial/serial_link.h"
#include "service/service_commands.h"
#include "update/firmware_image.h"
#include "update/update_engine.h"

namespace tellwick {

class WindowBridge;

// Said wherever an update ends before the device holds the whole image.
inline constexpr const char* kMayNotStartText =
    "The device may not start until an update completes.";
// The status text after Stop once the device's firmware was touched (erase or later).
inline constexpr const char* kStoppedMayNotStartText =
    "Stop: the device may not start until an update completes.";
// The status text after a Close that abandoned an update.
inline constexpr const char* kAbandonedText =
    "Abandoned: the device may not start until an update completes.";
// Start with a target text that names no entry of the list: nothing is sent.
inline constexpr const char* kChooseTargetText = "Choose the target from the list.";

class TellwickEngine final : private ReplyHandlers {
public:
    explicit TellwickEngine(WindowBridge& bridge, const Clock& clock = RealClock());
    // With `shared_image`, the engine's updates send that image, loaded once for several
    // engines (one per port) and only read while they run; its own store stays unused.
    // Nullptr: the engine's own image, as above.
    TellwickEngine(WindowBridge& bridge, const FirmwareImage* shared_image,
                   const Clock& clock = RealClock());
    // Stops the sender and receive threads before the state they use goes away.
    ~TellwickEngine() override;

    // Buttons, UI thread. A failure is shown in a box and returned.
    PortResult OpenPort();
    // Close: abandons a running update as Stop does, then closes the port and clears the
    // version of the device that was there. A failure when the port could not be closed; the
    // tool must then end with a failure status.
    PortResult ClosePort();
    void RequestVersion() {
        service_.RequestVersion();
        answer_watch_.Watch();
    }
    // A file that cannot be used is shown in a box.
    void LoadImageFile();
    // Refused when the target text names no entry: a typed "Main" must never flash another
    // target.
    void StartUpdate();
    void StopUpdate();
    void OnUpdateTimer();
    // The answer timer that a version, temperature or calibration request started expired.
    void OnAnswerTimer() { answer_watch_.OnTimer(); }
    void SendCalibration() {
        service_.SendCalibration();
        answer_watch_.Watch();
    }
    // Offered with no port open too: the display is emptied and nothing is sent.
    void RequestTemperature() {
        service_.RequestTemperature();
        answer_watch_.Watch();
    }

    // True while an update runs that the device does not yet hold whole; closing the port
    // or the window then leaves a half-written firmware.
    bool UpdateInProgress() const;

    // Stops both worker threads and releases the port, without the Close texts: the window
    // is going away.
    void Shutdown();

    // Called on the owner's thread when a port that went away could not be closed either
    // ("Fail to close serial port!" has been shown); the tool must then end with a failure.
    void SetCloseFailedHandler(std::function<void()> handler) {
        on_close_failed_ = std::move(handler);
    }

    // Where the engine's typed events go (core/engine_events.h): the answers, the transfer
    // and a lost port. Set while no port is open.
    void SetEventSink(EngineEventSink* sink);

    FrameParser& parser() { return parser_; }
    SerialLink& link() { return link_; }
    FirmwareImage& image() { return image_; }
    ImageLoader& loader() { return loader_; }
    UpdateEngine& update() { return update_; }
    ServiceCommands& service() { return service_; }

private:
    void HandleReadyNotice() override { update_.HandleReadyNotice(); }
    void HandleDoneNotice() override { update_.HandleDoneNotice(); }
    void HandlePhaseReply(std::uint8_t subcode) override;
    void HandleBlockAck(std::span<const std::uint8_t> p) override { update_.HandleBlockAck(p); }
    void HandleReadExamined() override { update_.HandleReadExamined(); }
    void HandleVersionReply(std::span<const std::uint8_t> p) override {
        service_.HandleVersionReply(p);
    }
    void HandleCalibrationDone() override { service_.HandleCalibrationDone(); }
    void HandleTemperatureReply(std::span<const std::uint8_t> p) override {
        service_.HandleTemperatureReply(p);
    }
    void HandleOwnFrame(std::uint8_t command) override;
    void HandleMisfitReply(std::uint8_t subcode, std::size_t length) override {
        service_.HandleMisfitReply(subcode, length);
    }
    void HandleOtherStatus(std::uint8_t subcode) override { service_.HandleOtherStatus(subcode); }
    void OnPortLost();
    // The failure in a box, in the words every front end uses.
    void ShowFailure(const PortFailure& failure);

    WindowBridge& bridge_;
    FrameParser parser_;
    FirmwareImage image_;
    ImageLoader loader_;
    SerialLink link_;
    UpdateEngine update_;
    ServiceCommands service_;
    std::function<void()> on_close_failed_;
    EngineEventOutlet events_;
    UpdateSilenceNotice silence_;
    // Last: its thread ends before what it reads goes away.
    ServiceAnswerWatch answer_watch_;
};

}  // namespace tellwick
