/*
 * Shows one element's URDF source. The constructor writes the element to text once, puts that text
 * into the form's editor and attaches a highlighter to the editor's document. The highlighter sets
 * up its rules when constructed, and Qt then calls highlightBlock for the blocks of text that need
 * colouring.
 */
#include "dialogs/code_dialog.h"

#include "ui_code_dialog.h"

#include "persistence/urdf_writer.h"

#include "cell/element.h"

#include <QFontMetricsF>

namespace editor {

CodeDialog::CodeDialog(const urdf::Element* element, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::CodeDialog>())
{
    form_->setupUi(this);
    // The label holds markup, so the name is escaped: "a<b" would otherwise be read as the start
    // of a tag.
    form_->codeLabel->setText(QStringLiteral("<b>URDF Source: </b>")
                              + QString::fromStdString(element->name()).toHtmlEscaped());
    setCodeFont(form_->codeContents);
    QString text;
    // If the writer throws, its message stands in for the source and the dialog still opens.
    try {
        text = QString::fromStdString(urdfToString(*element));
    } catch (const std::exception& error) {
        text = QString::fromStdString(error.what());
    }
    form_->codeContents->setPlainText(text);
    // Owned by the document it is given, so no pointer is kept here.
    new UrdfHighlighter(form_->codeContents->document());
}

CodeDialog::~CodeDialog() = default;

QString CodeDialog::labelText() const
{
    return form_->codeLabel->text();
}

QPlainTextEdit* CodeDialog::contents() const
{
    return form_->codeContents;
}

void setCodeFont(QPlainTextEdit* editor)
{
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPointSize(10);
    editor->setFont(font);
    // Measured from the finished font, so it has to come after the font settings.
    editor->setTabStopDistance(2 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
}

UrdfHighlighter::UrdfHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    const auto format = [](Qt::GlobalColor colour, int weight) {
        QTextCharFormat result;
        result.setFontWeight(weight);
        result.setForeground(QBrush(colour, Qt::SolidPattern));
        return result;
    };
    // The lookbehind leaves the "<" uncoloured: in "</link>" the match is "/link".
    rules_.push_back({QRegularExpression(QStringLiteral(R"((?<=\<)/?[A-Za-z]+)")), format(Qt::darkBlue, 700)});
    rules_.push_back({QRegularExpression(QStringLiteral(R"([A-Za-z]+(?=\=))")), format(Qt::darkRed, 700)});
    rules_.push_back(
        {QRegularExpression(QStringLiteral(R"((?<=")[^"]*(?=("\s*/?>)|(".+\=)))")), format(Qt::darkCyan, 400)});
}

void UrdfHighlighter::highlightBlock(const QString& text)
{
    // Rules run in order; where two match the same characters, the later format replaces the
    // earlier one.
    for (const Rule& rule : rules_) {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
}

} // namespace editor

#include "moc_code_dialog.cpp"
