// How long closing the port takes while the receive thread waits for bytes.
#pragma once

#include "report.h"

namespace tellwick::bench {

// Opens and closes a simulated device's port `closes` times, each close while the receive
// thread waits on the quiet line, and adds the median and the longest close to `report`.
void ReceiveStop(int closes, Report& report);

}  // namespace tellwick::bench
