#include "devsim/device_reporter.h"

#include <fstream>
#include <iostream>

#include "core/shown_text.h"

namespace tellwick::devsim {
namespace {

bool WriteImage(const std::string& file, const std::vector<std::uint8_t>& image) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace

std::string DeviceFileName(const std::string& base, int index) {
    if (base.empty() || index < 0)
        return base;
    return base + "." + std::to_string(index);
}

DeviceReporter::DeviceReporter(PtyDevice& device, const CommandLine& cl, int index,
                               std::mutex& output_mutex, int board)
    : device_(device), cl_(cl), index_(index), board_(board), output_mutex_(output_mutex) {}

std::string DeviceReporter::Prefix() const {
    std::string prefix = "tellwick-devsim: ";
    if (index_ >= 0)
        prefix += "device " + std::to_string(index_) + ": ";
    if (board_ >= 0)
        prefix += "board " + std::to_string(board_) + ": ";
    return prefix;
}

void DeviceReporter::Run(const std::atomic<bool>& stop) {
    int updates = 0;
    while (!stop.load() && (cl_.updates == 0 || updates < cl_.updates)) {
        if (Poll(std::chrono::milliseconds(50)))
            ++updates;
    }
}

bool DeviceReporter::Poll(std::chrono::milliseconds timeout) {
    const auto summary = device_.WaitForUpdate(timeout);
    ReportFaults();
    if (summary)
        Report(*summary);
    return summary.has_value();
}

void DeviceReporter::ReportFaults() {
    const auto texts = device_.violation_texts();
    const bool dropped = !drop_reported_ && device_.line_dropped();
    if (violations_reported_ == texts.size() && !dropped)
        return;
    std::lock_guard lock(output_mutex_);
    for (; violations_reported_ < texts.size(); ++violations_reported_) {
        std::cerr << Prefix() << "violation: " << texts[violations_reported_] << '\n';
    }
    if (dropped) {
        drop_reported_ = true;
        std::cerr << Prefix() << "line dropped as asked\n";
    }
}

void DeviceReporter::Report(const UpdateSummary& summary) {
    std::string line = summary.ToJson();
    if (board_ >= 0)
        line = "{\"board\":" + std::to_string(board_) + "," + line.substr(1);
    if (index_ >= 0) {
        // Which device it was, ahead of the summary's own fields.
        line = "{\"device\":" + std::to_string(index_) + ",\"path\":\"" + device_.path() + "\"," +
               line.substr(1);
    }
    std::lock_guard lock(output_mutex_);
    // The image first: whoever reads the line may look for it at once.
    std::string image_file = DeviceFileName(cl_.image_out, index_);
    if (board_ >= 0 && !image_file.empty())
        image_file += ".b" + std::to_string(board_);
    if (!image_file.empty() && !WriteImage(image_file, summary.image))
        std::cerr << Prefix() << "cannot write the image to " << ShownText(image_file) << '\n';
    std::cout << line << std::endl;
    if (!cl_.summary_file.empty()) {
        std::ofstream out(cl_.summary_file, std::ios::app);
        out << line << '\n';
        if (!out)
            std::cerr << Prefix() << "cannot append to " << ShownText(cl_.summary_file) << '\n';
    }
}

}  // namespace tellwick::devsim
