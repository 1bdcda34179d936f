#pragma once

class QLineEdit;
class QWidget;

namespace tamsor {

// Makes every spin box in root (root itself included) report a typed value once it is finished,
// with Return or by leaving the field, instead of at every keystroke that changes it: an owner that
// acts on the value then acts once, on the value the user meant, never on "9" on the way to "90".
// Steps (arrow keys, the wheel, the arrows) and values set by the program report as before. Escape
// takes a value being typed back (see restoreTypedValuesOnEscape). Spin boxes made later are not
// reached: call it again once they exist.
void reportFinishedValues(QWidget* root);

// Escape in a spin box in root (root itself included) whose text the user has changed takes the
// typing back: the box shows again the value it held when the typing began, reports it where it
// reports every keystroke (so that an owner that previewed the typed value shows the old one
// again), and the key goes no further; the next focus change then finds nothing to apply. With
// nothing typed, Escape takes its usual course (a dialog's Cancel). A box reached again keeps the
// one handler it has.
void restoreTypedValuesOnEscape(QWidget* root);
// The same for a line edit whose text counts once it is finished: Escape gives back the text it
// held when the typing began.
void restoreTypedTextOnEscape(QLineEdit* field);

} // namespace tamsor
