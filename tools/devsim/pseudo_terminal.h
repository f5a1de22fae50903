// A pseudo-terminal pair in raw mode. The device works the master side; the host opens the
// slave by its path. The device keeps a descriptor of the slave open itself, because once the
// last holder of the slave closes it the master reads only EIO, and a host must be able to
// close the port and open it again.
#pragma once

#include <string>

namespace tellwick::devsim {

class PseudoTerminal {
public:
    // Opens the pair; throws std::runtime_error with the reason on failure. With `link_path`
    // not empty, a symlink to the slave is made there (replacing an older symlink).
    explicit PseudoTerminal(const std::string& link_path = {});
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& path() const { return path_; }
    bool is_open() const { return master_ >= 0; }
    // The host's writes find no room from now on, as under hardware flow control with CTS
    // held low. Holding it again changes nothing.
    void HoldHostOutput();
    // Closes both sides: the host sees the line go away. Removes the link.
    void Close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string link_path_;
};

}  // namespace tellwick::devsim
