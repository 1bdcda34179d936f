#pragma once

#include <QPlainTextEdit>

namespace tamsor {

// A plain-text editor whose height follows its text line by line, up to ten
// lines; beyond that it scrolls.
class ExpandingPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ExpandingPlainTextEdit(QWidget* parent = nullptr);
    explicit ExpandingPlainTextEdit(const QString& text, QWidget* parent = nullptr);
    ~ExpandingPlainTextEdit() override;

private slots:
    void updateMaxHeight();

private:
    int maximumLineCount = 10;
};

} // namespace tamsor
