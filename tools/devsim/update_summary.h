// What the simulated device saw of one firmware update.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tellwick::devsim {

struct UpdateSummary {
    int target = -1;                              // the target byte of the last SelectTarget
    std::uint32_t image_size = 0;                 // from the ProgramHeader
    std::uint16_t image_crc = 0;                  // CRC-16 of the received image
    std::uint32_t blocks = 0;                     // distinct blocks accepted
    std::uint32_t resends = 0;                    // resend requests sent
    std::map<std::string, std::uint32_t> frames;  // host frames received, by message name
    std::uint32_t violations = 0;
    std::map<std::string, double> phase_ms;    // time of each phase
    std::vector<std::uint8_t> image;           // the received image
    std::vector<std::string> violation_texts;  // the first few violations of this update
    // One line of JSON without the image:
    // {"target":0,"image_size":1000,"image_crc":41826,"blocks":8,"resends":0,
    //  "frames":{"ProgramBlock":8,...},"violations":0,"violation_texts":[],
    //  "phase_ms":{"reset":..,"connect":..,"erase":..,"ready":..,"header":..,"program":..,
    //  "done":..,"total":..}}
    std::string ToJson() const;
};

}  // namespace tellwick::devsim
