// One port's console output when several ports are updated at once: what the port's run
// would print, turned into that port's line of the rack display. Status texts become the
// phase column, the progress its bar; the run's own lines (a "Done" box, a message) are left
// to the summary, which gives each port's outcome.
#pragma once

#include <atomic>
#include <cstddef>

#include "console_output.h"
#include "rack_display.h"

namespace tellwick::cli {

class RackPortOutput final : public ConsoleOutput {
public:
    RackPortOutput(RackDisplay& display, std::size_t port);

    void Status(std::string_view text) override;
    void Progress(int percent) override;
    void Line(std::string_view) override {}
    // The outcome is judged: the port's line keeps the status it stood at (the Stop and the
    // close that follow are no news), until the display shows the result.
    void FinishProgress() override { finished_.store(true); }

private:
    RackDisplay& display_;
    const std::size_t port_;
    std::atomic<bool> finished_{false};
};

}  // namespace tellwick::cli
