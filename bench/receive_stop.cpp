/*
 * Times ClosePort on a simulated device while the receive thread sits idle. Each pass opens the
 * link, sleeps 30 ms so that the thread is waiting for bytes, then times only the close. The
 * median and longest of these times go into the report.
 */
#include "receive_stop.h"

#include <chrono>
#include <thread>
#include <vector>

#include "devsim/pty_device.h"
#include "protocol/frame_parser.h"
#include "protocol/reply_handlers.h"
#include "quiet_bridge.h"
#include "serial/serial_link.h"
#include "stats.h"

namespace tellwick::bench {

void ReceiveStop(int closes, Report& report) {
    devsim::PtyDevice device;
    QuietBridge bridge(device.path());
    IgnoredReplies replies;
    FrameParser parser(replies);
    SerialLink link(bridge, parser);
    std::vector<double> ms;
    for (int i = 0; i < closes; ++i) {
        link.OpenPort();
        // A failed open stops the loop; if no close was timed, the report gets a failure row
        // instead.
        if (!link.IsOpen())
            break;
        // Past the receive thread's first pause, into its wait for bytes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto start = std::chrono::steady_clock::now();
        link.ClosePort();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    report.Heading("Closing the port while the receive thread waits for bytes");
    if (ms.empty()) {
        report.Row("close", "failed", "the port did not open");
        return;
    }
    report.Row("median close", Fixed(Median(ms), 2, " ms"), std::to_string(ms.size()) + " closes");
    report.Row("longest close", Fixed(Max(ms), 2, " ms"));
}

}  // namespace tellwick::bench
