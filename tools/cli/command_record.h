// The record of one command against one port, as `--json` prints it: one JSON object on one
// line at the command's end. A production line keeps these; a front end that runs many ports
// prints one per port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_failure.h"

namespace tellwick::cli {

// What a flash adds to the record.
struct FlashFacts {
    std::string target;      // "main", "panel" or "spi"
    std::string image_path;  // as given on the command line
    std::uint32_t image_size = 0;
    std::uint16_t image_crc = 0;          // CRC-16/CCITT-FALSE of the image file's bytes
    std::uint32_t blocks = 0;             // blocks of 128 bytes in the image
    std::uint32_t blocks_accepted = 0;    // distinct blocks the device accepted
    std::uint32_t resends = 0;            // resend requests from the device
    std::uint32_t stray_acceptances = 0;  // acceptances that came when no block was awaited
    double seconds = 0;                   // from the port's open to the outcome
    bool device_answered = false;         // the device answered the reset request
    // When no device answered because the port would not open: the system's reason.
    std::optional<PortFailure> open_failure{};
    // When no device answered because the line returned the tool's own reset request
    // (TX tied to RX, a loopback adapter).
    bool line_echoes = false;
};

struct PortEntry {
    std::string path;
    std::string description;
};

struct CommandRecord {
    std::string command;  // "flash", "version", "temperature", "calibrate", "ports"
    std::string port;     // empty for "ports"
    bool success = false;
    std::string reason;  // empty on success
    std::optional<FlashFacts> flash;
    std::optional<std::string> version;  // version, and flash --read-version: "1.2.10"
    std::optional<float> temperature;    // temperature: the value the device sent
    std::optional<float> calibration;    // calibrate: the value sent
    std::optional<std::vector<PortEntry>> ports;

    // {"port":"/dev/ttyUSB0","command":"flash","result":"success","reason":"",
    //  "target":"main","image":"fw.bin","size":8192,"crc16":4660,"blocks":64,
    //  "blocks_accepted":64,"resends":0,"stray_acceptances":0,"seconds":5.123,"version":"1.2.10"}
    // Fields that the command has no value for are left out; a temperature that is not a
    // finite number is null.
    std::string ToJson() const;

    // Ends the command as a failure with `reason`.
    CommandRecord& Fail(std::string why) {
        success = false;
        reason = std::move(why);
        return *this;
    }
};

}  // namespace tellwick::cli
