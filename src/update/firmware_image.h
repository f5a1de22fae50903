// The firmware image held in memory: a fixed store of the largest image the device takes,
// allocated once with its owner and never per load.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "protocol/commands.h"
#include "update/image_failure.h"

namespace tellwick {

class WindowBridge;

class FirmwareImage {
public:
    static constexpr std::uint32_t kCapacity = kImageCapacity;

    FirmwareImage();
    std::uint32_t size() const { return size_; }  // 0: no image
    std::span<const std::uint8_t> bytes() const { return {store_.get(), size_}; }
    // Path of the image that is loaded now; empty when none is.
    const std::string& path() const { return path_; }

private:
    friend class ImageLoader;
    std::unique_ptr<std::uint8_t[]> store_;
    std::uint32_t size_ = 0;
    std::string path_;
};

// Fills the image from a file that the user chooses (the Open File button). A file that
// cannot be used is refused with its failure; the caller shows it.
class ImageLoader {
public:
    ImageLoader(FirmwareImage& image, WindowBridge& bridge) : image_(image), bridge_(bridge) {}
    ImageResult LoadImageFile();
    // The same without the chooser, for the console tool.
    ImageResult LoadFromPath(const std::string& path);

private:
    ImageResult Load(const std::string& path);
    ImageResult Refuse(ImageFailure failure);

    FirmwareImage& image_;
    WindowBridge& bridge_;
};

}  // namespace tellwick
