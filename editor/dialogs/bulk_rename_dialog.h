#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace editor {

namespace urdf {
class Element;
}

// Proposes new names (prefix, middle part, kind word) for a list of elements,
// one editable prefix for all of them and one per listed subtree. Names that
// come out equal are numbered; a name already held by an element of the
// reference tree that has no row marks its row red and blocks confirmation.
// Changes nothing itself: the caller reads newName after acceptance.
class BulkRenameDialog : public QDialog
{
    Q_OBJECT

public:
    // The fields of a row, in order.
    enum RowField
    {
        PrefixField = 0,
        MiddleField = 1,
        SuffixField = 2,
    };

    // The list holds no repeats; its order does not matter. Names held below
    // reference count as taken.
    BulkRenameDialog(const std::vector<urdf::Element*>& elements, urdf::Element* reference, QWidget* parent = nullptr);
    ~BulkRenameDialog() override;

    // The non-empty parts of the element's row joined by "_"; the current name
    // for an element without a row.
    QString newName(urdf::Element* element) const;

    // For clients that adjust or inspect the proposal.
    QLineEdit* mainPrefixField() const { return mainPrefix_; }
    QPushButton* confirmButton() const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // -1 for an element without a row.
    int rowOf(urdf::Element* element) const;
    QLineEdit* rowField(int row, RowField field) const { return rows_.at(row).fields.at(field); }
    QLineEdit* sectionField(int row) const { return sectionFieldOfRow_.at(row); }

public slots:
    void setLabelText(const QString& text);
    void setConfirmText(const QString& text);

private slots:
    void propagatePrefixes();
    bool fixupDuplicates();

private:
    struct Row
    {
        urdf::Element* element;
        std::vector<QLineEdit*> fields;
    };

    // The non-empty parts of the row joined by "_".
    static QString rowName(const Row& row);
    void addSection(urdf::Element* root, const std::unordered_set<const urdf::Element*>& listed, QVBoxLayout* layout);
    std::vector<QLineEdit*> makeRowFields(urdf::Element* element, const QString& sectionPrefix,
                                          const std::unordered_set<const urdf::Element*>& listed,
                                          std::optional<std::int64_t>& levelBase, QWidget* container);
    QLayout* elementWidget(const urdf::Element* element, QWidget* parent) const;
    void numberInitialProposal();
    // Gives every section the main prefix, then refreshes the rows once.
    bool applyMainPrefix(const QString& text);
    // Copies section prefixes into the rows, then numbers and checks them. An
    // empty section other than origin keeps its rows' prefixes; a null origin
    // copies every section.
    bool refreshRows(const QObject* origin);
    // Appends duplicate numbers to the prefixes of rows whose names coincide.
    void numberDuplicates();

    QLabel* label_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
    QLineEdit* mainPrefix_ = nullptr;
    std::vector<QLineEdit*> sectionFieldOfRow_;
    std::vector<Row> rows_;
    std::map<urdf::Element*, int> rowIndex_;
    urdf::Element* reference_ = nullptr;
};

} // namespace editor
