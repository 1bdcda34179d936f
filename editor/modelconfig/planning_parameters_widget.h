#pragma once

#include <QWidget>

#include <array>

namespace tamsor {
struct PlanningParameters;
}

namespace editor {

class HeldSpinValue;

// The fifteen optional planning parameters of a tool: a checked row holds a
// value, an unchecked row shows the parameter's default in a disabled box.
class PlanningParametersWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowCount = 15;

    explicit PlanningParametersWidget(QWidget* parent = nullptr);

    void setProps(const tamsor::PlanningParameters& parameters);
    // A row's value is set exactly while its box is checked; an unedited value
    // comes back as it was loaded.
    tamsor::PlanningParameters props() const;

private:
    std::array<HeldSpinValue*, rowCount> values_{};
};

} // namespace editor
