#include <csignal>

#include "console_setup.h"

namespace tellwick::cli {

void PrepareConsole() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tellwick::cli
