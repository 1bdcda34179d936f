#pragma once

#include "cell/project.h"

#include "model/model_properties.h"

#include <QDialog>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>
#include <variant>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace editor {

class ModelGeneralPage;
class ModelJsonPage;
class ModelReferenceLinksPage;
class ModelRobotWidget;
class ModelStationWidget;
class ModelTaskWidget;
class ModelToolWidget;

enum class ModelConfigType
{
    General = 0,
    Robots = 1,
    WorkStations = 2,
    Tasks = 3,
    CustomProperties = 4,
    ReferenceLinks = 5,
};

using ModelRecord = std::variant<tamsor::RobotProps, tamsor::WorkStationProps, tamsor::ToolProps, tamsor::TaskProps>;

class ModelConfigItem;

// One group node of the model dialog's tree.
class ModelConfigTypeItem : public QTreeWidgetItem
{
public:
    explicit ModelConfigTypeItem(ModelConfigType type, QTreeWidget* tree = nullptr);

    bool accepts(const ModelConfigItem* item) const;

    std::function<void()> addAction;
    QString singularName;
    QString helpText;
    bool addAllowed = false;
    ModelConfigType type;
    int pageIndex = 0;
};

// A robot, station, tool or task of the model dialog's tree with its own copy of the record.
class ModelConfigItem : public QTreeWidgetItem
{
public:
    ModelConfigItem(ModelRecord record, QTreeWidgetItem* parent);

    const ModelRecord& record() const { return record_; }
    void setName(const QString& name);
    void readForm(QWidget* form);
    void loadForm(QWidget* form) const;
    int pageIndex() const;
    std::pair<bool, QString> addableChild() const;
    void updateIcon(QWidget* form);
    void addItem();

private:
    ModelRecord record_;
};

// The dialog's tree: items move only within their own group.
class ModelTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    void dragMoveEvent(QDragMoveEvent* event) override;
};

// Edits the cell's model record and preview. Nothing reaches the document:
// the caller takes modelProperties() and previewImage() when it is accepted.
class ModelDialog : public QDialog
{
    Q_OBJECT

public:
    ModelDialog(const urdf::Project& project, QWidget* parent = nullptr);

    tamsor::ModelProperties modelProperties() const;
    urdf::PreviewImage previewImage() const;
    // Whether the record or the preview the dialog holds now differs from what it showed when it
    // was opened (what collecting the untouched dialog gives: its robot names included).
    bool propertiesChanged() const;
    bool previewChanged() const;

    ModelTreeWidget* tree() const { return tree_; }
    QStackedWidget* pages() const { return pages_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* helpLabel() const { return help_; }
    ModelGeneralPage* generalPage() const { return general_; }
    ModelConfigTypeItem* groupNode(ModelConfigType type) const;

public slots:
    void currentNameChanged(const QString& name);
    void currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void addClicked();
    void removeClicked();
    void updateAvailableItems();
    void onSubmit();

private:
    void loadModel(const urdf::Project& project);
    void storeGeometry() const;

    ModelTreeWidget* tree_;
    QStackedWidget* pages_;
    QLabel* help_;
    ModelGeneralPage* general_;
    ModelRobotWidget* robotForm_;
    ModelToolWidget* toolForm_;
    ModelStationWidget* stationForm_;
    ModelTaskWidget* taskForm_;
    ModelJsonPage* jsonPage_;
    ModelReferenceLinksPage* linksPage_;
    std::vector<ModelConfigTypeItem*> groups_;
    QToolButton* add_;
    QToolButton* remove_;
    std::vector<tamsor::VisionSensorProps> vision_;
    tamsor::ModelProperties loadedProperties_;
    urdf::PreviewImage loadedPreview_;
};

} // namespace editor
