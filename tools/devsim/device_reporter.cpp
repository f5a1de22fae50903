#include "devsim/device_reporter.h"

#include <fstream>
#include <iostream>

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
                               std::mutex& output_mutex)
    : device_(device), cl_(cl), index_(index), output_mutex_(output_mutex) {}

std::string DeviceReporter::Prefix() const {
    return index_ < 0 ? "tellwick-devsim: "
                      : "tellwick-devsim: device " + std::to_string(index_) + ": ";
}

void DeviceReporter::Run(const std::atomic<bool>& stop) {
    int updates = 0;
    while (!stop.load() && (cl_.updates == 0 || updates < cl_.updates)) {
        const auto summary = device_.WaitForUpdate(std::chrono::milliseconds(50));
        ReportFaults();
        if (!summary)
            continue;
        ++updates;
        Report(*summary);
    }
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
        std::cerr << Prefix() << "line dropped after block " << cl_.device.drop_line_after_block
                  << " as asked\n";
    }
}

void DeviceReporter::Report(const UpdateSummary& summary) {
    std::string line = summary.ToJson();
    if (index_ >= 0) {
        // Which device it was, ahead of the summary's own fields.
        line = "{\"device\":" + std::to_string(index_) + ",\"path\":\"" + device_.path() + "\"," +
               line.substr(1);
    }
    std::lock_guard lock(output_mutex_);
    // The image first: whoever reads the line may look for it at once.
    const std::string image_file = DeviceFileName(cl_.image_out, index_);
    if (!image_file.empty() && !WriteImage(image_file, summary.image))
        std::cerr << Prefix() << "cannot write the image to " << image_file << '\n';
    std::cout << line << std::endl;
    if (!cl_.summary_file.empty()) {
        std::ofstream out(cl_.summary_file, std::ios::app);
        out << line << '\n';
        if (!out)
            std::cerr << Prefix() << "cannot append to " << cl_.summary_file << '\n';
    }
}

}  // namespace tellwick::devsim
