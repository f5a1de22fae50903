// Keeps the port combo box in step with the ports plugged in and pulled out while the window
// is open. The event loop watches the system's notices (QSocketNotifier): no timer, no thread.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "serial/port_enumeration.h"

class QComboBox;
class QSocketNotifier;

namespace tellwick {
class PortWatch;
}

namespace tellwick::ui {

class PortListFollower final : public QObject {
    Q_OBJECT

public:
    // `listed`: the ports that the combo box was filled with.
    PortListFollower(QComboBox& combo, std::vector<PortInfo> listed);
    ~PortListFollower() override;

private:
    void OnNotices();

    QComboBox& combo_;
    std::vector<PortInfo> listed_;
    std::unique_ptr<PortWatch> watch_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tellwick::ui
