#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tamsor {
struct ReferenceLinkProps;
}

namespace editor {

class ElementSelector;
class UrdfModel;

namespace urdf {
class Element;
class World;
} // namespace urdf

// The cell's reference links: one row per named element with the link's name
// as an editable value. Links whose element no longer exists stay listed,
// marked, until the user removes them.
class ModelReferenceLinksPage : public QWidget
{
    Q_OBJECT

public:
    ModelReferenceLinksPage(urdf::World* world, QWidget* parent = nullptr);

    // A second entry for an element already listed is dropped, and the warning
    // line names it.
    void setReferenceLinks(const std::vector<tamsor::ReferenceLinkProps>& links);
    // The rows in table order.
    std::vector<tamsor::ReferenceLinkProps> referenceLinks() const;

    QTableWidget* table() const { return table_; }
    ElementSelector* selector() const { return selector_; }
    QLabel* warning() const { return warning_; }

public slots:
    void addSelected();
    void removeSelected();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool listed(const std::string& link) const;
    void addRow(const std::string& link, const QString& name);

    urdf::World* world_;
    UrdfModel* worldModel_;
    QTableWidget* table_;
    ElementSelector* selector_;
    QPushButton* remove_;
    QLabel* warning_;
};

} // namespace editor
