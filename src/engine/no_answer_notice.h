// Notices for the window when the device does not answer, so that no wait goes on without a
// word. Nothing here changes what is sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "update/update_engine.h"

namespace tellwick {

class ServiceCommands;
class WindowBridge;

// Each phase of an update that waits for the device (its reset and target answers, the erase
// answer, the ReadyNotice, the header answer, the DoneNotice) shows, once kUpdateSilence has
// passed without the awaited reply, what it waits for over the phase text; the requests go on
// as before. The tool's own frames coming back are named at once in Reset and Connecting.
class UpdateSilenceNotice {
public:
    static constexpr std::chrono::seconds kUpdateSilence{10};

    explicit UpdateSilenceNotice(const Clock& clock) : clock_(clock) {}

    void Restart() { own_frames_.store(false); }  // UI thread, when an update starts
    void OnOwnFrame()                             // receive thread
    {
        own_frames_.store(true);
    }
    bool own_frames() const { return own_frames_.load(); }
    // UI thread, at each tick of the update timer after the phase text: the notice to show
    // instead, if any ("Erase done: no ReadyNotice from the device for 10 s").
    std::optional<std::string> Text(const UpdateEngine::Waiting& waiting) const;

private:
    const Clock& clock_;
    std::atomic<bool> own_frames_{false};
};

// After a version, temperature or calibration request, kServiceSilence without its answer
// puts kNoAnswerText in the status bar; an answer that comes later is still shown. The wait
// is the window's answer timer, so the watch needs no thread: all of it runs on the window's
// thread.
class ServiceAnswerWatch {
public:
    static constexpr std::chrono::seconds kServiceSilence{3};

    ServiceAnswerWatch(WindowBridge& bridge, const ServiceCommands& service, const Clock& clock)
        : bridge_(bridge), service_(service), clock_(clock) {}

    // Right after a request was sent: watches that request, and no earlier one.
    void Watch();
    // The answer timer expired.
    void OnTimer();
    // Nothing more to say about the request watched: an update starts, the port closes, the
    // window goes. A later expiry of the timer says nothing.
    void Forget() { watched_.reset(); }

private:
    WindowBridge& bridge_;
    const ServiceCommands& service_;
    const Clock& clock_;
    std::optional<std::uint32_t> watched_;  // the number of the request watched
};

}  // namespace tellwick
