#include "process_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tellwick::testing {

TempImageFile::TempImageFile(const std::vector<std::uint8_t>& bytes) {
    char name[] = "/tmp/tellwick-reliability-XXXXXX.bin";
    const int fd = mkstemps(name, 4);
    if (fd < 0)
        return;
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TempImageFile::~TempImageFile() {
    if (!path_.empty())
        unlink(path_.c_str());
}

}  // namespace tellwick::testing
