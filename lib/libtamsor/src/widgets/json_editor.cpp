#include "widgets/json_editor.h"

#include "widgets/colour_scheme.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

#include <utility>
#include <vector>

namespace {

// Colours by a handful of line-local patterns rather than by parsing, so that
// half-typed JSON is coloured too. Later rules win where matches overlap.
class JsonHilighter : public QSyntaxHighlighter
{
public:
    explicit JsonHilighter(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        const bool dark = tamsor::isDarkColourScheme();
        const auto format = [dark](Qt::GlobalColor base) {
            const QColor colour(base);
            QTextCharFormat result;
            result.setForeground(QBrush(dark ? colour.lighter(150) : colour.darker(200)));
            return result;
        };
        // Numbers, unless a quote followed by a colon comes later (digits inside keys).
        rules.emplace_back(QRegularExpression(QStringLiteral(R"re(([-0-9.]+)(?!([^"]*"[\s]*\:)))re")), format(Qt::red));
        // Array elements after the first, with their leading comma.
        rules.emplace_back(QRegularExpression(QStringLiteral(R"re((?:[ ]*\,[ ]*)("[^"]*"))re")), format(Qt::green));
        // The last string of an array.
        rules.emplace_back(QRegularExpression(QStringLiteral(R"re(("[^"]*")(?:\s*\]))re")), format(Qt::green));
        // Object keys.
        rules.emplace_back(QRegularExpression(QStringLiteral(R"re(("[^"]*")\s*\:)re")), format(Qt::blue));
        // String values and first array elements.
        rules.emplace_back(QRegularExpression(QStringLiteral(R"re(:+(?:[: []*)("[^"]*"))re")), format(Qt::green));
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const auto& [expression, format] : rules) {
            QRegularExpressionMatchIterator matches = expression.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
            }
        }
    }

private:
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules;
};

} // namespace

JsonEditor::JsonEditor(QWidget* parent) : QTextEdit(parent)
{
    // Without Courier, fontconfig substitutes by the style hint, which keeps the text fixed-width.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(10);
    setFont(font);
    setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
    new JsonHilighter(document());
}

JsonEditor::~JsonEditor() = default;

#include "moc_json_editor.cpp"
