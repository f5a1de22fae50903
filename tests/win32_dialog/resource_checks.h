#pragma once

#include <windows.h>

#include "check_report.h"

namespace tellwick::dialog_check {

// The resources of the executable `exe`: template 102, icon 128, the version block, the
// manifest.
void CheckResources(const wchar_t* exe, CheckReport& report);

}  // namespace tellwick::dialog_check
