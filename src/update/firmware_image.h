// The firmware image held in memory: a fixed store of the largest image the device takes,
// allocated once with its owner and never per load.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "protocol/commands.h"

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

// Fills the image from a file that the user chooses (the Open File button).
class ImageLoader {
public:
    ImageLoader(FirmwareImage& image, WindowBridge& bridge) : image_(image), bridge_(bridge) {}
    void LoadImageFile();
    // The same without the chooser, for the console tool. True when the image was loaded.
    bool LoadFromPath(const std::string& path);

private:
    bool Load(const std::string& path);
    bool Refuse(const std::string& text, const std::string& detail);

    FirmwareImage& image_;
    WindowBridge& bridge_;
};

}  // namespace tellwick
