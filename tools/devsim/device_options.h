// How the simulated device behaves: its answers, its timing and the faults it injects.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tellwick {
class Clock;
}

namespace tellwick::devsim {

class LineProbe;

struct DeviceOptions {
    std::array<std::uint8_t, 3> version{1, 2, 10};
    float temperature = 25.5f;
    std::chrono::milliseconds erase_time{50};  // from EraseRequest's answer to ReadyNotice
    std::chrono::milliseconds reply_delay{0};  // before each answer
    std::chrono::milliseconds done_delay{0};   // from the last block's acceptance to DoneNotice
    bool emulate_baud = false;                 // 115200 baud 8N1: 10 bit times a byte

    // Faults, each deterministic for a given seed.
    std::uint32_t seed = 1;
    bool silent = false;             // answers nothing at all
    double resend_same_rate = 0;     // share of blocks asked for again
    double resend_back_rate = 0;     // share of blocks answered with a jump back
    double noise_rate = 0;           // share of replies preceded by noise bytes
    double bad_check_rate = 0;       // share of replies first sent with a wrong check byte
    bool split_replies = false;      // replies cut into pieces with gaps
    double junk_burst_rate = 0;      // share of replies preceded by >1,024 junk bytes
    int drop_line_after_block = -1;  // close the terminal once this block has arrived
    int mute_after_block = -1;       // answer nothing more once this block has arrived
    // Once this block has arrived the line takes nothing more from the host, as a device that
    // never raises CTS under hardware flow control; the block is not answered.
    int hold_line_after_block = -1;
    bool echo = false;  // no device: a loopback line returns the host's bytes
    // A device without this target (0 main board, 1 panel, 2 SPI flash): it answers the reset
    // but never a selection of that target.
    std::optional<std::uint8_t> lacks_target;

    // A device that lies, for hosts that must not believe it. Each acts once per update.
    struct ResendTo {
        std::uint16_t block = 0;  // the block asked for, past the image's end included
        std::uint16_t after = 0;  // the block answered so, the first time it arrives
    };
    std::optional<ResendTo> resend_to;
    int done_after_blocks = -1;      // DoneNotice once this many ProgramBlocks have arrived
    bool done_during_erase = false;  // DoneNotice right after the erase answer
    bool done_twice = false;         // a second DoneNotice right after the first
    int stray_accept_after = -1;     // a second acceptance right after that of this block
    int resend_after_last = -1;      // after the last acceptance: throw this block away, ask again
    int drop_ack = -1;               // the acceptance of this block is lost; its repeat is taken
    bool no_done = false;            // every block accepted, and never a DoneNotice
    // done_delay after the last acceptance: ask for this block again and send DoneNotice at
    // once.
    int done_while_owed = -1;
    // done_delay after the last acceptance: ask for this block again, and send DoneNotice as
    // soon as it is accepted, though the blocks after it were never sent again.
    int back_then_done = -1;
    // One more erase answer (StatusReply 0x03) right after the ReadyNotice, as if to a
    // repeated EraseRequest, and the ReadyNotice never again.
    bool late_erase_answer = false;
    // Malformed service answers: the version answer with this many numbers instead of 3
    // (the version's own, then zeros), and the calibration acknowledged with this sub-code.
    std::optional<std::uint8_t> version_numbers;
    std::optional<std::uint8_t> calibration_ack;

    // The line speed that emulate_baud models.
    std::uint32_t baud_rate = 115'200;
    // The device's time source; nullptr means the real clock. A sped-up clock shortens the
    // erase time, the reply delays and the emulated line alike.
    const Clock* clock = nullptr;
    // A symlink made to the terminal's path (and removed again); empty for none.
    std::string link_path;
    // Keep every host frame for HostFrames(); off for long runs that only need summaries.
    bool keep_host_frames = true;
    // Sees every byte on the line with its time (devsim/line_probe.h); nullptr for none.
    LineProbe* line_probe = nullptr;
};

}  // namespace tellwick::devsim
