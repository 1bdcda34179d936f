#pragma once

#include "validation/cell_validation.h"

#include <QDialog>
#include <QIcon>

#include <memory>
#include <vector>

namespace editor {

namespace Ui {
class ProblemsDialog;
}

class Document;

// The "Cell Problems" window: the findings of the newest validation of a
// document, with the full message of the selected one below the table.
class ProblemsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProblemsDialog(Document* document, QWidget* parent = nullptr);
    ~ProblemsDialog() override;

    void setFailures(const std::vector<validation::Failure>& failures);
    const std::vector<validation::Failure>& failures() const { return failures_; }

    static QIcon severityIcon(int severity);

public slots:
    void updateDetailText();
    // A finding with a location makes its element the document's current one.
    void cellDblClick(int row, int column);

private:
    Document* document_;
    std::unique_ptr<Ui::ProblemsDialog> ui_;
    std::vector<validation::Failure> failures_;
};

} // namespace editor
