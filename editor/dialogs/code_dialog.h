#pragma once

#include <QDialog>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <memory>
#include <vector>

class QPlainTextEdit;

namespace editor {

namespace Ui {
class CodeDialog;
}

namespace urdf {
class Element;
}

// The URDF text the writer produces for one element, read-only and
// highlighted. Filled once; it does not follow later edits.
class CodeDialog : public QDialog
{
    Q_OBJECT

public:
    CodeDialog(const urdf::Element* element, QWidget* parent = nullptr);
    ~CodeDialog() override;

    QString labelText() const;
    QPlainTextEdit* contents() const;

private:
    std::unique_ptr<Ui::CodeDialog> form_;
};

// Courier 10 pt, monospace, a tab two spaces wide.
void setCodeFont(QPlainTextEdit* editor);

// Colours element names, attribute names and attribute values of URDF text.
class UrdfHighlighter : public QSyntaxHighlighter
{
public:
    explicit UrdfHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    std::vector<Rule> rules_;
};

} // namespace editor
