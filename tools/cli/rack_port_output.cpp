#include "rack_port_output.h"

namespace tellwick::cli {

namespace {
// The base's own sink is never written to: every call is overridden.
NullSink g_no_sink;
}  // namespace

RackPortOutput::RackPortOutput(RackDisplay& display, std::size_t port)
    : ConsoleOutput(g_no_sink, ProgressStyle::Lines), display_(display), port_(port) {}

void RackPortOutput::Status(std::string_view text) {
    if (!finished_.load())
        display_.Phase(port_, text);
}

void RackPortOutput::Progress(int percent) {
    if (!finished_.load())
        display_.Progress(port_, percent);
}

}  // namespace tellwick::cli
