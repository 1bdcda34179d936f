#pragma once

class QWidget;

namespace tamsor {

// Makes every spin box in root (root itself included) report a typed value once it is finished,
// with Return or by leaving the field, instead of at every keystroke that changes it: an owner that
// acts on the value then acts once, on the value the user meant, never on "9" on the way to "90".
// Steps (arrow keys, the wheel, the arrows) and values set by the program report as before. Spin
// boxes made later are not reached: call it again once they exist.
void reportFinishedValues(QWidget* root);

} // namespace tamsor
