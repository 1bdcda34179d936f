#pragma once

#include <QComboBox>

namespace tamsor {

// A combo box whose text can be typed to search its items: typed text that
// starts no item turns the box red, and when editing ends the box settles on
// an existing item. Typed text never becomes a new item.
class SearchableComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit SearchableComboBox(QWidget* parent = nullptr);
    ~SearchableComboBox() override;

    void setClearButtonEnabled(bool enabled);

private slots:
    void onCurrentTextChanged(const QString& text);
    void onEditingFinished();
};

} // namespace tamsor
