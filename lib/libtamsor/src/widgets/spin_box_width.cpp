#include "widgets/spin_box_width.h"

#include <QDoubleSpinBox>
#include <QFontMetrics>

#include <algorithm>

namespace tamsor {

void fitTypicalValue(QDoubleSpinBox* box, double typical)
{
    const QFontMetrics metrics = box->fontMetrics();
    const auto shown = [&](double value) {
        return metrics.horizontalAdvance(box->prefix() + box->textFromValue(value) + box->suffix());
    };
    // The hint is the widest text of the range plus the frame and arrows; only the text changes.
    const int rangeText = std::max(shown(box->minimum()), shown(box->maximum()));
    box->setMinimumWidth(std::max(0, box->minimumSizeHint().width() - rangeText + shown(typical)));
}

} // namespace tamsor
