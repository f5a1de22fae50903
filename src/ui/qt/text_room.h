// The width a control needs for the widest text it shows, with the style's own margins, so
// that the layout can give it room: captions of buttons and labels, the entries of the target
// box, and "100%" in the percentage label.
#pragma once

class QWidget;

namespace tellwick::ui {

// 0 for a control whose text may be longer than any room (a path, a typed value): it scrolls
// instead, and shows its end.
int NeededTextWidth(const QWidget& control);

}  // namespace tellwick::ui
