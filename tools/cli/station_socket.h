// One socket of a production station, as a loop of its own on a thread of its own: wait for
// a board (the port may not be there yet; once it is, the device is awaited as the Reset
// phase does, with no deadline), flash it with the engine's judgement, read its version,
// record it, and wait for it to leave before the next. A board still on its socket is never
// started again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "flash_run.h"
#include "leave_watch.h"
#include "record_file.h"
#include "station_display.h"
#include "station_record.h"
#include "wait_handle.h"

namespace tellwick::cli {

// What every socket of a station shares, chosen once at its start.
struct StationSettings {
    // Each board's update, the image shared; a socket names its port and its signal.
    FlashJob flash;
    std::optional<std::string> expected_version;  // "1.2.10"
    LeaveRule leave;
    std::string host;  // the station's host name
    std::string tool;  // the tool's version
    std::string run;   // when the station started
};

// The station's records, numbered in the order in which they reach the sink.
class StationLedger {
public:
    explicit StationLedger(RecordSink& sink) : sink_(sink) {}
    // Numbers the record and writes it; the reason when it could not be written.
    std::optional<std::string> Write(StationRecord& record);
    // Why the first record that could not be written was lost; nothing while none was.
    std::optional<std::string> failure() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
    RecordSink& sink_;
    std::uint64_t next_seq_ = 1;
};

class StationSocket {
public:
    StationSocket(const StationSettings& settings, std::size_t index, std::string port,
                  StationLedger& ledger, StationDisplay& display)
        : settings_(settings),
          index_(index),
          port_(std::move(port)),
          ledger_(ledger),
          display_(display) {}

    // Serves board after board until a signal arrives on `signal_fd`, or a record cannot be
    // written. False in the second case.
    bool Run(WaitHandle signal_fd);

private:
    enum class Turn { NextBoard, NoBoard, Stop, RecordLost };
    Turn ServeBoard(WaitHandle signal_fd);

    const StationSettings& settings_;
    const std::size_t index_;
    const std::string port_;
    StationLedger& ledger_;
    StationDisplay& display_;
    // Why the socket still waits although its port is there, from the last look.
    std::string waiting_reason_;
    bool waiting_needs_a_person_ = false;
    // The reason is that the port would not open: an open ends it.
    bool waiting_for_the_open_ = false;
};

}  // namespace tellwick::cli
