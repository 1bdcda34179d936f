#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace editor {

struct PresetMetadata;
struct PresetPackage;

// The popup that narrows the preset library by type, name, make and author,
// and to parametric or downloaded presets. The filter is the state of its
// controls and nothing else; the list asks accepts() for every row.
class FilterPresetsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FilterPresetsWidget(QWidget* parent = nullptr);
    ~FilterPresetsWidget() override;

    bool accepts(const PresetPackage& package) const;
    // Lists every distinct make of the presets, in order of first occurrence,
    // keeping the chosen make when it is still listed. Emits nothing.
    void setPresets(const std::vector<PresetMetadata>& presets);

signals:
    void filterUpdated();

public slots:
    void focusNameField();
    // Resets every control and emits filterUpdated once.
    void clearFilter();

private:
    QComboBox* type_;
    QLineEdit* name_;
    QLineEdit* author_;
    QComboBox* make_;
    QCheckBox* parametric_;
    QCheckBox* downloaded_;
    QPushButton* clear_;
};

} // namespace editor
