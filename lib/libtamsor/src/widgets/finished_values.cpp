#include "widgets/finished_values.h"

#include <QAbstractSpinBox>

namespace tamsor {

void reportFinishedValues(QWidget* root)
{
    if (!root)
        return;
    if (auto* box = qobject_cast<QAbstractSpinBox*>(root))
        box->setKeyboardTracking(false);
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>())
        box->setKeyboardTracking(false);
}

} // namespace tamsor
