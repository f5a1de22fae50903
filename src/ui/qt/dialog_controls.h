// The controls of the main window that the window bridge acts on.
#pragma once

#include <map>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QWidget;

namespace tellwick::ui {

struct DialogControls {
    QLabel* status_pane = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* percent_label = nullptr;
    QLineEdit* version_field = nullptr;
    QLineEdit* image_path_field = nullptr;
    QLineEdit* calibration_field = nullptr;
    QLineEdit* temperature_field = nullptr;
    QComboBox* port_combo = nullptr;
    QComboBox* target_combo = nullptr;
    QTimer* update_timer = nullptr;
    QTimer* answer_timer = nullptr;  // single shot
    std::map<int, QWidget*> by_id;   // every control that has a template number
};

}  // namespace tellwick::ui
