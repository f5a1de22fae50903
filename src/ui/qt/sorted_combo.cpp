#include "ui/qt/sorted_combo.h"

#include <QComboBox>
#include <QLineEdit>

namespace tellwick::ui {

int AddSortedEntry(QComboBox& combo, const QString& text, const QString& tooltip) {
    int index = 0;
    while (index < combo.count() &&
           QString::compare(combo.itemText(index), text, Qt::CaseInsensitive) <= 0) {
        ++index;
    }
    combo.insertItem(index, text);
    if (!tooltip.isEmpty())
        combo.setItemData(index, tooltip, Qt::ToolTipRole);
    return index;
}

void MakeEditableWithoutInsert(QComboBox& combo) {
    combo.setEditable(true);
    combo.setInsertPolicy(QComboBox::NoInsert);
    // A completer would turn "/dev/ttyS1" into "/dev/ttyS10" while the user types.
    combo.setCompleter(nullptr);
    // A chosen entry wider than the field shows its end: of a port's path, the device's name.
    QObject::connect(&combo, &QComboBox::currentIndexChanged, &combo, [&combo] {
        if (combo.lineEdit() != nullptr)
            combo.lineEdit()->end(false);
    });
}

}  // namespace tellwick::ui
