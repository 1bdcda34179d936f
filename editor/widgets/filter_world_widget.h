#pragma once

#include "models/world_filter.h"

#include <QWidget>

#include <memory>

namespace editor {

namespace Ui {
class FilterWorldWidget;
}

// Check boxes for the kinds of elements the world tree shows. The choice is
// kept in the settings store ("WorldFilter/...") from one run to the next; the
// element sets of a filter are never shown or stored.
class FilterWorldWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FilterWorldWidget(QWidget* parent = nullptr);
    ~FilterWorldWidget() override;

    WorldFilter filter() const;
    // Shows the filter and emits changed once.
    void setFilter(const WorldFilter& filter);

signals:
    void changed();

public slots:
    void reset();
    void updateResetButton();
    void persistFilter();

private:
    void showAdvanced(bool show);

    std::unique_ptr<Ui::FilterWorldWidget> form_;
};

} // namespace editor
