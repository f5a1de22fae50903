#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/native_path.h"
#include "core/window_bridge.h"
#include "engine/failure_text.h"
#include "support/recording_bridge.h"
#include "support/test_image.h"
#include "update/firmware_image.h"

// Counts allocations as large as the image store, to show that a load never makes one.
namespace {
std::atomic<int> g_store_sized_allocations{0};

// Out of line, so that the compiler does not pair malloc with a delete expression.
[[gnu::noinline]] void* Obtain(std::size_t size) {
    if (size >= tellwick::kImageCapacity)
        ++g_store_sized_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return Obtain(size);
}
void* operator new[](std::size_t size) {
    return Obtain(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

namespace tellwick {
namespace {

namespace fs = std::filesystem;
using testing::BridgeCall;
using testing::RecordingBridge;
using testing::TestImage;

constexpr int kStopIcon = static_cast<int>(MessageIcon::StopIcon);

std::vector<std::uint8_t> Bytes(const FirmwareImage& image) {
    return {image.bytes().begin(), image.bytes().end()};
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("tellwick-image-" + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(dir_)) << dir_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return path;
    }

    // Loads through the chooser, as the Open File button does: a refusal in its box.
    void Choose(const std::string& path) {
        bridge_.chosen_file = path;
        Show(loader_.LoadImageFile());
    }
    // Loads as the console tool does; true when the image was loaded.
    bool LoadFromPath(const std::string& path) { return Show(loader_.LoadFromPath(path)); }
    bool Show(const ImageResult& result) {
        failure_ = result.failure;
        if (failure_)
            ShowImageFailure(bridge_, *failure_);
        return !failure_;
    }

    // A first image that later failed loads must leave alone.
    void LoadEarlierImage() {
        earlier_bytes_ = TestImage(5000, 7);
        earlier_path_ = WriteFile("earlier.bin", earlier_bytes_);
        Choose(earlier_path_);
        ASSERT_EQ(image_.size(), 5000u);
        bridge_.Clear();
    }

    void ExpectEarlierImageIntact() {
        EXPECT_EQ(image_.size(), 5000u);
        EXPECT_EQ(Bytes(image_), earlier_bytes_);
        EXPECT_EQ(image_.path(), earlier_path_);
        EXPECT_EQ(bridge_.last("SetImagePath")->text, earlier_path_)
            << "the path field shows the image that is still loaded";
    }

    // After a failed load no status text claims a size.
    void ExpectNoSizeClaimed() {
        EXPECT_EQ(bridge_.texts("SetStatusText"), std::vector<std::string>{"Open File"});
    }

    // The last load's refusal as a value: what failed, the file, the system's code.
    void ExpectFailure(ImageFailureKind kind, const std::string& path, int system_code) {
        ASSERT_TRUE(failure_) << "the load was not refused";
        EXPECT_EQ(failure_->kind, kind);
        EXPECT_EQ(failure_->path, path);
        EXPECT_EQ(failure_->system_code, system_code);
    }

    BridgeCall OnlyMessage() {
        const auto messages = bridge_.calls("ShowMessage");
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? BridgeCall{} : messages.front();
    }

    fs::path dir_;
    RecordingBridge bridge_;
    FirmwareImage image_;
    ImageLoader loader_{image_, bridge_};
    std::vector<std::uint8_t> earlier_bytes_;
    std::string earlier_path_;
    std::optional<ImageFailure> failure_;  // of the last load
};

TEST_F(ImageLoaderTest, EmptyFileIsRefusedByNameAndTheEarlierImageStays) {
    LoadEarlierImage();
    const std::string path = WriteFile("empty.bin", {});
    Choose(path);

    const auto chooser = bridge_.last("ChooseOpenFile");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->text, "bin file(*.bin)");
    EXPECT_EQ(chooser->detail, "*.bin");
    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.text, path + "\nis empty.");
    EXPECT_EQ(message.value, kStopIcon);
    ExpectFailure(ImageFailureKind::Empty, path, 0);
    ExpectNoSizeClaimed();
    ExpectEarlierImageIntact();
}

TEST_F(ImageLoaderTest, FileOfExactlyTheCapacityLoadsWhole) {
    const auto bytes = TestImage(2'310'720, 3);
    const std::string path = WriteFile("full.bin", bytes);
    Choose(path);

    EXPECT_EQ(bridge_.texts("SetStatusText"),
              (std::vector<std::string>{"Open File", "File Size: 2310720bytes"}));
    EXPECT_EQ(bridge_.texts("SetImagePath"), std::vector<std::string>{path});
    EXPECT_EQ(image_.size(), 2'310'720u);
    EXPECT_EQ(Bytes(image_), bytes);
    EXPECT_EQ(image_.path(), path);
    EXPECT_TRUE(bridge_.calls("ShowMessage").empty());
}

TEST_F(ImageLoaderTest, OneByteMoreThanTheCapacityIsRefusedAndTheEarlierImageStays) {
    LoadEarlierImage();
    const std::string path = WriteFile("too large.bin", TestImage(2'310'721, 9));
    Choose(path);

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_NE(message.text.find(path), std::string::npos) << message.text;
    EXPECT_NE(message.text.find("2,310,720 bytes"), std::string::npos) << message.text;
    EXPECT_NE(message.detail.find("2310721"), std::string::npos) << message.detail;
    ExpectFailure(ImageFailureKind::TooLarge, path, 0);
    EXPECT_EQ(failure_->size, 2'310'721u);
    // Nothing was read: the store still holds the earlier bytes.
    ExpectEarlierImageIntact();
    ExpectNoSizeClaimed();
}

TEST_F(ImageLoaderTest, SmallerFileAfterALargerOneTakesItsOwnSizeAndBytes) {
    const auto larger = TestImage(300'000, 1);
    const auto smaller = TestImage(1000, 2);
    Choose(WriteFile("larger.bin", larger));
    const std::string path = WriteFile("smaller", smaller);  // any extension, or none
    bridge_.Clear();
    Choose(path);

    EXPECT_EQ(bridge_.texts("SetStatusText"),
              (std::vector<std::string>{"Open File", "File Size: 1000bytes"}));
    EXPECT_EQ(bridge_.texts("SetImagePath"), std::vector<std::string>{path});
    EXPECT_EQ(image_.size(), 1000u);
    EXPECT_EQ(Bytes(image_), smaller);
}

TEST_F(ImageLoaderTest, CancelledChooserChangesNothing) {
    LoadEarlierImage();
    bridge_.chosen_file.reset();
    loader_.LoadImageFile();

    const auto calls = bridge_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "ChooseOpenFile");
    EXPECT_EQ(image_.size(), 5000u);
    EXPECT_EQ(Bytes(image_), earlier_bytes_);
    EXPECT_EQ(image_.path(), earlier_path_);
}

TEST_F(ImageLoaderTest, MissingFileShowsTheNotFoundMessageAndTheEarlierImageStays) {
    LoadEarlierImage();
    const std::string path = (dir_ / "no such file.bin").string();
    Choose(path);

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_EQ(message.text, path + "\nwas not found.");
    EXPECT_EQ(message.detail, "No such file or directory") << "the system's reason";
    // ENOENT, and ERROR_FILE_NOT_FOUND on Windows: both 2.
    ExpectFailure(ImageFailureKind::NotFound, path, 2);
    EXPECT_EQ(failure_->reason, "No such file or directory");
    EXPECT_EQ(bridge_.texts("SetImagePath"), (std::vector<std::string>{path, earlier_path_}))
        << "the chosen path while loading, then the image that is still loaded";
    ExpectEarlierImageIntact();
    ExpectNoSizeClaimed();
}

TEST_F(ImageLoaderTest, MissingFileWithoutAnEarlierImageEmptiesThePathField) {
    const std::string path = (dir_ / "missing.bin").string();
    Choose(path);

    EXPECT_EQ(OnlyMessage().text, path + "\nwas not found.");
    EXPECT_EQ(bridge_.last("SetImagePath")->text, "");
    EXPECT_EQ(image_.size(), 0u);
    ExpectNoSizeClaimed();
}

TEST_F(ImageLoaderTest, DirectoryIsRefused) {
    LoadEarlierImage();
    const std::string path = (dir_ / "folder.bin").string();
    ASSERT_TRUE(fs::create_directory(path));
    Choose(path);

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_EQ(message.text, path + "\nis not a regular file.");
    EXPECT_EQ(message.detail, "It is a folder.");
    ExpectFailure(ImageFailureKind::NotRegular, path, 0);
    EXPECT_EQ(failure_->file_kind, FileKind::Folder);
    ExpectEarlierImageIntact();
    ExpectNoSizeClaimed();
}

#ifdef _WIN32
// A file that another program holds open, an editor or a build still writing it, is refused
// rather than read half written; once that program has let go, it loads.
TEST_F(ImageLoaderTest, AFileAnotherProgramHoldsOpenIsRefusedUntilItLetsGo) {
    LoadEarlierImage();
    const std::vector<std::uint8_t> bytes = TestImage(3000, 9);
    const std::string path = WriteFile("being written.bin", bytes);
    HANDLE writer =
        ::CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
    Choose(path);
    ::CloseHandle(writer);

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_EQ(message.text, path + "\nwas not found.");
    EXPECT_EQ(message.detail, "Another program has the file open.");
    ExpectFailure(ImageFailureKind::NotFound, path, ERROR_SHARING_VIOLATION);
    ExpectEarlierImageIntact();

    bridge_.Clear();
    Choose(path);
    EXPECT_EQ(image_.size(), 3000u);
    EXPECT_EQ(Bytes(image_), bytes);
}
#endif

#ifndef _WIN32
TEST_F(ImageLoaderTest, FifoIsRefusedWithoutBlocking) {
    LoadEarlierImage();
    const std::string path = (dir_ / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    // Nobody writes to the pipe: a blocking open would never return.
    auto load = std::async(std::launch::async, [&] { Choose(path); });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // lets open() return
        load.wait();
        if (writer >= 0)
            ::close(writer);
        FAIL() << "opening a FIFO blocked the loader";
    }

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_EQ(message.text, path + "\nis not a regular file.");
    EXPECT_EQ(message.detail, "It is a named pipe.");
    ExpectFailure(ImageFailureKind::NotRegular, path, 0);
    EXPECT_EQ(failure_->file_kind, FileKind::Pipe);
    ExpectEarlierImageIntact();
    ExpectNoSizeClaimed();
}
#endif

// sysfs attributes report 4096 bytes but hold fewer: a real file whose read ends early.
TEST_F(ImageLoaderTest, ReadEndingEarlyLeavesNoImage) {
    std::string path;
    for (const char* candidate : {"/sys/kernel/profiling", "/sys/power/state",
                                  "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && fs::file_size(candidate, ec) == 4096 &&
            std::ifstream(candidate).good()) {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        GTEST_SKIP() << "no sysfs attribute to read here";
    LoadEarlierImage();
    Choose(path);

    const BridgeCall message = OnlyMessage();
    EXPECT_EQ(message.value, kStopIcon);
    EXPECT_EQ(message.text, path + "\ncould not be read whole.");
    EXPECT_NE(message.detail.find("of 4096 bytes"), std::string::npos) << message.detail;
    EXPECT_EQ(image_.size(), 0u) << "a half-replaced image must not count as loaded";
    EXPECT_EQ(image_.path(), "");
    EXPECT_EQ(bridge_.last("SetImagePath")->text, "");
    ExpectNoSizeClaimed();
}

TEST_F(ImageLoaderTest, LoadFromPathNamesTheFullPathAndReportsTheOutcome) {
    const auto bytes = TestImage(128, 5);
    WriteFile("image.bin", bytes);
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const bool loaded = LoadFromPath("image.bin");
    const bool missing = LoadFromPath("missing.bin");
    fs::current_path(previous);

    EXPECT_TRUE(loaded);
    EXPECT_FALSE(missing);
    const std::string full = (fs::canonical(dir_) / "image.bin").string();
    EXPECT_EQ(image_.path(), full);
    EXPECT_EQ(Bytes(image_), bytes);
    EXPECT_EQ(OnlyMessage().text,
              (fs::canonical(dir_) / "missing.bin").string() + "\nwas not found.");
    EXPECT_EQ(bridge_.texts("SetStatusText"),
              (std::vector<std::string>{"Open File", "File Size: 128bytes", "Open File"}));
}

// The chooser and the command line hand over UTF-8. On Windows a narrow call would read it in
// the ANSI code page, where "固件" is not, and report the file as not found.
TEST_F(ImageLoaderTest, PathOutsideAsciiLoadsFromTheChooserAndTheCommandLine) {
    const std::string folder = Utf8FromPath(dir_) + "/Prüfung 固件";
    ASSERT_TRUE(fs::create_directory(PathFromUtf8(folder)));
    const auto bytes = TestImage(300, 9);
    {
        std::ofstream out(PathFromUtf8(folder + "/fw.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    Choose(folder + "/fw.bin");
    EXPECT_TRUE(bridge_.calls("ShowMessage").empty())
        << OnlyMessage().text << " " << OnlyMessage().detail;
    EXPECT_EQ(image_.path(), folder + "/fw.bin");
    EXPECT_EQ(Bytes(image_), bytes);

    const fs::path previous = fs::current_path();
    fs::current_path(PathFromUtf8(folder));
    const std::string full = Utf8FromPath(fs::current_path() / "fw.bin");
    const bool loaded = LoadFromPath("fw.bin");
    fs::current_path(previous);
    EXPECT_TRUE(loaded);
    EXPECT_NE(full.find("Prüfung 固件"), std::string::npos) << full;
    EXPECT_EQ(image_.path(), full);
    EXPECT_EQ(Bytes(image_), bytes);
}

TEST_F(ImageLoaderTest, LoadsNeverAllocateAStore) {
    const std::string large = WriteFile("large.bin", TestImage(2'310'720, 4));
    const std::string small = WriteFile("small.bin", TestImage(64, 4));
    const int before = g_store_sized_allocations.load();
    Choose(large);
    Choose(small);
    Choose(large);
    EXPECT_EQ(g_store_sized_allocations.load(), before);
    EXPECT_EQ(image_.size(), 2'310'720u);
}

}  // namespace
}  // namespace tellwick
