// Combo boxes that keep their entries sorted by text, case aside, as entries are added.
#pragma once

#include <QString>

class QComboBox;

namespace tellwick::ui {

// Inserts `text` where it belongs in sorted order (after equal texts) with `tooltip` as the
// entry's tooltip; returns its index.
int AddSortedEntry(QComboBox& combo, const QString& text, const QString& tooltip = {});

// Editable, sorted by the owner, and typing never adds an entry or completes one.
void MakeEditableWithoutInsert(QComboBox& combo);

}  // namespace tellwick::ui
