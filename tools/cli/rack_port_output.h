// One port's console output when several ports are updated at once: what the port's run
// would print, turned into that port's line of the rack display. Status texts become the
// phase column, the progress its bar; the run's own lines (a "Done" box, a message) are left
// to the summary, which gives each port's outcome.
#pragma once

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
    void FinishProgress() override {}

private:
    RackDisplay& display_;
    const std::size_t port_;
};

}  // namespace tellwick::cli
