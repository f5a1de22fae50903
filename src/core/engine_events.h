// What happened, as typed events beside the window bridge: front ends that must decide on an
// outcome (the console tool, a rack of ports) act on these and never on the texts that the
// bridge shows. Each engine sends its events to one sink of its own; a front end that runs
// many engines gives each its own sink, so an event never needs to name its engine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <variant>

#include "core/update_outcome.h"

namespace tellwick {

// The block transfer has begun: blocks 0 to block_count - 1 of an image of image_size bytes.
struct TransferStarted {
    std::uint32_t image_size = 0;
    std::uint16_t block_count = 0;
};

// The device accepted the block that was in flight.
struct BlockAccepted {
    std::uint16_t block = 0;
    std::uint32_t blocks_accepted = 0;  // distinct blocks of the image accepted so far
};

// An acceptance came while no block was awaited: it accepted nothing and was dropped.
struct StrayAcceptance {
    std::uint32_t count = 0;  // of this update so far
};

// No answer came to the block in flight in time: it goes out again (`attempt` 1 to 5).
struct BlockRepeated {
    std::uint16_t block = 0;
    int attempt = 0;
};

// The device answered the block in flight by asking for `block` to be sent next.
struct ResendRequested {
    std::uint16_t block = 0;
};

enum class TransferEnd {
    AllBlocksAccepted,  // every block is accepted; resend requests are still served
    LastBlockAccepted,  // the last block is accepted, but the device asked to go on past
                        // blocks that it never took; resend requests are still served
    ResendOutOfRange,   // a resend request named a block at or past the block count
    StoppedAnswering,   // the block in flight went unanswered, sent again or not
    Stopped,            // Stop, a DoneNotice, Close or a lost port ended the sender first
};

// The block transfer is over: no further block goes out unless the device asks for one again
// (after AllBlocksAccepted and LastBlockAccepted only).
struct TransferEnded {
    TransferEnd how = TransferEnd::Stopped;
    // ResendOutOfRange: the block the device asked for; LastBlockAccepted: the first block it
    // never took.
    std::uint16_t block = 0;
    std::uint16_t block_count = 0;
};

// The device's DoneNotice: it says that it has the whole image.
struct DoneNoticeReceived {};

// The engine has judged the update: once per update, before anything is shown of it. An
// update that Stop, Close or a lost port ends first is never judged.
struct UpdateEnded {
    UpdateOutcome outcome;
};

struct VersionReceived {
    std::array<std::uint8_t, 3> numbers{};  // in display order
};

// The value as the device sent it: NaN and infinities included.
struct TemperatureReceived {
    float value = 0;
};

struct CalibrationAcknowledged {};

// The open port went away (adapter pulled out, line hung up). `closed`: the engine has
// closed it since; false when even the close failed.
struct PortLost {
    bool closed = true;
};

// The device answered a reset or target request of the update (a StatusReply 0x01 or 0x22):
// something that speaks the protocol is on the line.
struct PhaseAnswered {
    std::uint8_t subcode = 0;
};

// A frame with one of the host's own command codes came back: the line returns what the tool
// sends (TX tied to RX, or a loopback adapter).
struct OwnFrameReturned {
    std::uint8_t command = 0;
};

// The device answered the version request with `numbers` numbers instead of 3.
struct VersionMalformed {
    std::uint16_t numbers = 0;
};

// While a calibration waited for its acknowledgement, the device acknowledged another request
// (`subcode`) instead.
struct CalibrationAnsweredOther {
    std::uint8_t subcode = 0;
};

// A reply of the update that came out of its turn: no update runs, or the current phase does
// not await it (a late answer to a request already answered, a ReadyNotice after Stop). It
// changed nothing and sent nothing. `phase` is the update's phase as an integer (Reset 0 ...
// Done 6); `subcode` is that of a StatusReply, 0 for the notices.
struct ReplyOutOfTurn {
    std::uint8_t command = 0;
    std::uint8_t subcode = 0;
    int phase = 0;
    bool update_running = false;
};

// The update entered a phase (`phase` as in ReplyOutOfTurn): a front end that shows phases
// without the window's fast timer shows each one as it comes, however short.
struct PhaseEntered {
    int phase = 0;
};

using EngineEvent = std::variant<TransferStarted, BlockAccepted, StrayAcceptance, ResendRequested,
                                 BlockRepeated, TransferEnded, DoneNoticeReceived, UpdateEnded,
                                 VersionReceived, TemperatureReceived, CalibrationAcknowledged,
                                 PortLost, PhaseAnswered, OwnFrameReturned, VersionMalformed,
                                 CalibrationAnsweredOther, ReplyOutOfTurn, PhaseEntered>;

// Receives one engine's events, on the thread where each happened: the receive thread (the
// device's answers), the sender thread (the transfer's start and end) or the owner's thread
// (a lost port). Events of one thread arrive in the order they happened; an answer's event
// arrives before anything that the answer sets off. The sink must return quickly and never
// wait for a thread of the engine.
class EngineEventSink {
public:
    virtual ~EngineEventSink() = default;
    virtual void OnEngineEvent(const EngineEvent& event) = 0;
};

// The engine's side: hands each event to the sink, or drops it when none is set (the dialog).
class EngineEventOutlet {
public:
    // Set before the port opens, cleared after it has closed.
    void SetSink(EngineEventSink* sink) { sink_.store(sink); }
    void Emit(const EngineEvent& event) const {
        if (EngineEventSink* sink = sink_.load())
            sink->OnEngineEvent(event);
    }

private:
    std::atomic<EngineEventSink*> sink_{nullptr};
};

}  // namespace tellwick
