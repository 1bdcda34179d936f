#pragma once

#include "properties/urdf_element_widget.h"

#include <QList>
#include <QStringList>

#include <cstdint>
#include <map>

class QLineEdit;

namespace editor {

// The page of every named element kind: the "Name" row below "Parent". With
// several elements selected it shows their common name pattern, numbers and
// kind words after underscores replaced by placeholders, and fills a new
// pattern in for each element on its own.
class NamedElementWidget : public UrdfElementWidget
{
    Q_OBJECT

public:
    struct NamePattern
    {
        QStringList typeWords;
        QList<std::int32_t> numbers;
        std::int32_t level = 0;
    };

    explicit NamedElementWidget(QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return nameEdit_; }

protected:
    void load(urdf::Element* element) override;
    void unload() override;
    void applyName(urdf::Element* element);

private:
    // Keys are only compared, never followed.
    std::map<const urdf::Element*, NamePattern> patterns_;
    QLineEdit* nameEdit_;
};

// The name ending of a kind ("_joint", "_link", ...), empty for kinds without one.
QString elementSuffix(std::int32_t type);

} // namespace editor
