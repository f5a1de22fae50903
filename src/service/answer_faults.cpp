#include "service/answer_faults.h"

#include <cstdio>

namespace tellwick {

std::string MalformedVersionReason(std::uint16_t numbers) {
    return "the device answered the version request with " + std::to_string(numbers) +
           (numbers == 1 ? " number" : " numbers") + " instead of 3";
}

std::string OtherAcknowledgementReason(std::uint8_t subcode) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", subcode);
    return std::string("the device acknowledged another request (") + code +
           ") instead of the calibration";
}

std::string AsSentence(std::string_view reason) {
    std::string text(reason);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

}  // namespace tellwick
