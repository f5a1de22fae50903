#include "core/update_outcome.h"

#include <cstdio>

namespace tellwick {

namespace {

std::string Of(std::uint32_t part, std::uint32_t whole) {
    return std::to_string(part) + " of " + std::to_string(whole);
}

// "30 s", "0.3 s".
std::string SecondsText(std::uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

// "2", "2.01", "0.00505": three significant digits, as the port's own failure says it.
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", s);
    return text;
}

}  // namespace

std::string UpdateFailureText(const UpdateOutcome& o) {
    switch (o.failure) {
        case UpdateFailure::None:
            return {};
        case UpdateFailure::DoneEarly:
            return "The device reported Done after " + Of(o.blocks_accepted, o.block_count) +
                   " blocks.";
        case UpdateFailure::DoneWhileAsking:
            return "The device reported Done while it still asked for block " +
                   Of(o.block, o.block_count) + ".";
        case UpdateFailure::ResendOutOfRange:
            return "The device asked for block " + std::to_string(o.block) +
                   ", but the image has " + std::to_string(o.block_count) + " blocks (0 to " +
                   std::to_string(o.block_count == 0 ? 0 : o.block_count - 1) + ").";
        case UpdateFailure::StoppedAnswering:
            return "The device stopped answering at block " + Of(o.block, o.block_count) + ".";
        case UpdateFailure::NoDoneNotice:
            // A device that asked to go on past blocks it never took leaves some unaccepted.
            return (o.blocks_accepted == o.block_count
                        ? "Every block was accepted (" + Of(o.blocks_accepted, o.block_count) +
                              "), but"
                        : "Only " + Of(o.blocks_accepted, o.block_count) +
                              " blocks were accepted, and") +
                   " the device never confirmed the update: no DoneNotice within " +
                   SecondsText(o.waited_ms) + ".";
        case UpdateFailure::LineHeld:
            return "The device is not taking data. " + o.port + " took no data for " +
                   Seconds(o.waited_s) +
                   " s; hardware flow control (RTS/CTS) may be holding the line.";
    }
    return {};
}

std::string UpdateFailureReason(const UpdateOutcome& o) {
    if (o.succeeded())
        return {};
    // Whatever went wrong, the boot loader holds part of an image at most.
    return UpdateFailureText(o) + " The firmware was not completely written; run the update again.";
}

}  // namespace tellwick
