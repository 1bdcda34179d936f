#pragma once

#include <QLineEdit>

#include <string>
#include <vector>

class QAction;

namespace tamsor {

// A one-line field for the robot model's arithmetic expressions. Every change
// is compiled over the variable names; a tick or a cross at the end of the
// field shows the result, the signals report it, and the language's reserved
// words are offered for completion.
//
// An empty field is not validated: it keeps the state of the last text and
// emits nothing. It is not a valid expression either, so a consumer that
// reads text() must treat an empty text as "no expression" itself.
//
// expressionChanged follows every keystroke that leaves a valid text, for the
// tick; expressionFinished reports only complete ones: a typed text once it is
// finished (Return or leaving the field), a text set or judged again by the
// program at once. An owner that acts on the expression listens to the latter.
class ExpressionEditor : public QLineEdit
{
    Q_OBJECT

public:
    explicit ExpressionEditor(QWidget* parent = nullptr);
    ~ExpressionEditor() override;

    // Replaces the names and judges the current text again with them.
    void setNames(const std::vector<std::string>& names);
    const std::vector<std::string>& names() const { return names_; }

    bool isValid() const { return valid; }
    // The message of the last failed validation, kept after a later success.
    const QString& lastError() const { return error_; }

signals:
    void expressionChanged(const QString& expression);
    void expressionFinished(const QString& expression);
    void error(const QString& error);

public slots:
    void validate(const QString& text);

protected:
    // Compiles and runs the text once with every variable at 0; throws what
    // the evaluator throws.
    virtual void check(const std::string& text, const std::vector<std::string>& names) const;

private:
    void reject(const QString& message);
    void finishTyping();

    std::vector<std::string> names_;
    QAction* status;
    QString error_;
    bool valid = false;
};

} // namespace tamsor
