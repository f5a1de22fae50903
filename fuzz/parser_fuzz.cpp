// Feeds arbitrary bytes, cut into arbitrary chunks, to the receive parser and checks that:
// - cutting the stream differently never changes what is dispatched;
// - every frame dispatched to a payload handler stands verified in the input;
// - no handler is given a payload shorter than the bytes it reads (the copies below are
//   exactly sized heap buffers, so a short one trips AddressSanitizer).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frame_parser.h"

namespace {

using tellwick::FrameParser;

class CheckingHandlers : public tellwick::ReplyHandlers {
public:
    explicit CheckingHandlers(std::span<const std::uint8_t> input) : input_(input) {}
    std::vector<std::string> calls;

    void HandleReadyNotice() override { calls.push_back("R"); }
    void HandleDoneNotice() override { calls.push_back("D"); }
    void HandlePhaseReply(std::uint8_t s) override { calls.push_back("P" + std::to_string(s)); }
    void HandleBlockAck(std::span<const std::uint8_t> p) override { Read4("B", 0x0F, p); }
    void HandleVersionReply(std::span<const std::uint8_t> p) override { Read4("V", 0x0F, p); }
    void HandleCalibrationDone() override { calls.push_back("C"); }
    void HandleTemperatureReply(std::span<const std::uint8_t> p) override { Read4("T", 0xDD, p); }

private:
    void Read4(const char* tag, std::uint8_t command, std::span<const std::uint8_t> p) {
        if (p.size() > 20)
            std::abort();
        auto copy = std::make_unique<std::uint8_t[]>(p.size());
        std::copy(p.begin(), p.end(), copy.get());
        std::string call = tag;
        for (int i = 0; i < 4; ++i) call += std::to_string(copy[i]) + ",";
        calls.push_back(call);
        // The whole frame, check byte included, must stand in the input.
        std::vector<std::uint8_t> frame = {0xAA, 0xBB, command, 0x00,
                                           static_cast<std::uint8_t>(p.size())};
        frame.insert(frame.end(), p.begin(), p.end());
        frame.push_back(tellwick::CheckByte(frame));
        if (std::search(input_.begin(), input_.end(), frame.begin(), frame.end()) == input_.end()) {
            std::abort();
        }
    }
    std::span<const std::uint8_t> input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte chooses the chunk size, as the receive thread reads whatever has come.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    CheckingHandlers whole(input);
    FrameParser one_go(whole);
    for (std::size_t at = 0; at < input.size(); at += 1024) {
        one_go.Feed(input.subspan(at, std::min<std::size_t>(1024, input.size() - at)));
    }

    CheckingHandlers pieces(input);
    FrameParser chunked(pieces);
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        chunked.Feed(input.subspan(at, std::min(chunk, input.size() - at)));
    }
    if (whole.calls != pieces.calls)
        std::abort();
    return 0;
}
