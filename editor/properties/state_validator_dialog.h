#pragma once

#include "cell/world.h"

#include <QAbstractListModel>
#include <QDialog>

#include <memory>
#include <vector>

class QGroupBox;
class QLineEdit;
class QListView;
class QPushButton;

namespace tamsor {
class ExpressionEditor;
}

namespace editor {

class Document;
class ElementValueEditor;

namespace Ui {
class StateValidatorDialog;
}

namespace urdf {
class Project;
}

// The validators being edited, one row each, labelled by name, else by
// expression, else by a numbered placeholder. Rows are inserted empty, one at
// a time.
class StateValidatorModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // One empty validator at max(row, 0), whatever count says.
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    // The validator at row alone, whatever count says; false for a row that is not there.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    void setValidator(int row, urdf::StateValidator validator);
    void setValidators(std::vector<urdf::StateValidator> validators);
    const std::vector<urdf::StateValidator>& validators() const { return validators_; }

private:
    std::vector<urdf::StateValidator> validators_;
};

// Edits copies of the world's state validators: a list with Add and Remove and
// a form for the current one (name, variables bound to joints and links, and
// the expression over the variable names). The world is never touched; the
// caller commits validators() after OK.
class StateValidatorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit StateValidatorDialog(urdf::Project* project, QWidget* parent = nullptr);
    ~StateValidatorDialog() override;

    // The edited list, in order, with the form stored into the current row first.
    std::vector<urdf::StateValidator> validators();

    StateValidatorModel* model() const { return model_; }
    QListView* list() const;
    QGroupBox* settingsBox() const;
    QLineEdit* nameEdit() const;
    tamsor::ExpressionEditor* expressionEditor() const;
    ElementValueEditor* variablesEditor() const;
    QPushButton* addButton() const;
    QPushButton* removeButton() const;

public slots:
    void updateExpressionVariables();
    void updateCurrent();
    void rowChanged(const QModelIndex& current, const QModelIndex& previous);
    void addValidator();
    void removeValidator();

private:
    urdf::StateValidator currentValidator() const;
    void setValidators(const std::vector<urdf::StateValidator>& validators);
    void storeInto(int row);

    urdf::Project* project_;
    std::unique_ptr<Ui::StateValidatorDialog> form_;
    StateValidatorModel* model_;
    bool loading_ = false;
};

// Runs the dialog modally over the document's world and, on OK, replaces the
// world's validators in one undo step.
void editStateValidators(QWidget* parent, Document* document);

} // namespace editor
