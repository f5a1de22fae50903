#include "shared_image.h"

#include "console_bridge.h"
#include "core/shown_text.h"
#include "event_loop.h"
#include "update/firmware_image.h"

namespace tellwick::cli {

std::optional<std::string> LoadSharedImage(const std::string& path, FirmwareImage& image,
                                           ConsoleOutput& err) {
    EventLoop loop;
    ConsoleBridge bridge(loop, err);
    if (const ImageResult loaded = ImageLoader(image, bridge).LoadFromPath(path); !loaded)
        return FailureLine(*loaded.failure);
    if (image.size() == 0)
        return ShownText(path) + ": the image is empty; there is nothing to program";
    return std::nullopt;
}

}  // namespace tellwick::cli
