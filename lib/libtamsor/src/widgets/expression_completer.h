#pragma once

#include <QCompleter>
#include <QStringList>

class QLineEdit;

namespace tamsor {

// Completes the space-separated word under the cursor of a line edit, not the
// whole text: the text before and after that word stays as it is.
class ExpressionCompleter : public QCompleter
{
    Q_OBJECT

public:
    // The parent must be the line edit the completer serves.
    ExpressionCompleter(const QStringList& completions, QLineEdit* parent);
    ~ExpressionCompleter() override;

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;

public slots:
    void onActivated(const QString& text);
    void onCursorPositionChanged(int oldPos, int newPos);

private:
    QLineEdit* lineEdit() const;

    QChar separator = QLatin1Char(' ');
    // Showing a highlighted completion moves the cursor to the end of the
    // text; the word to replace is found from where the cursor was before.
    mutable int rememberedCursor = -1;
};

} // namespace tamsor
