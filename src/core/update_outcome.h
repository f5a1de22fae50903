// How an update ended, as the engine judged it, and the words that every front end shows for
// it: the dialog's box and status bar, the console tool's last line and its JSON reason.
#pragma once

#include <cstdint>
#include <string>

namespace tellwick {

enum class UpdateFailure {
    None,              // the device holds the image: DoneNotice after every block accepted
    DoneEarly,         // DoneNotice before every block was accepted
    DoneWhileAsking,   // DoneNotice while a block the device asked for was not yet accepted
    ResendOutOfRange,  // the device asked for a block that the image does not have
    StoppedAnswering,  // a block went out again and again without an answer
    NoDoneNotice,      // the last block accepted, and no DoneNotice within the bound
    LineHeld,          // the line took no data of a frame within the bound on a write
};

struct UpdateOutcome {
    UpdateFailure failure = UpdateFailure::None;
    std::uint32_t blocks_accepted = 0;  // distinct blocks of the image
    std::uint32_t block_count = 0;
    std::uint16_t block = 0;      // the block asked for, or the one left unanswered
    std::uint32_t waited_ms = 0;  // NoDoneNotice: how long the DoneNotice was awaited
    std::string port{};           // LineHeld: the port, as the user named it
    double waited_s = 0;          // LineHeld: how long the line took nothing, in seconds
    bool succeeded() const { return failure == UpdateFailure::None; }
};

// What happened, in one sentence for a technician: "The device reported Done after 20 of 40
// blocks." Empty for a success.
std::string UpdateFailureText(const UpdateOutcome& outcome);

// The whole reason shown for a failed update: what happened and what the technician does
// next. Empty for a success.
std::string UpdateFailureReason(const UpdateOutcome& outcome);

}  // namespace tellwick
