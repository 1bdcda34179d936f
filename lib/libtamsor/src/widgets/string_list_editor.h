#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;

namespace tamsor {

// A list of strings with a line edit and "Add"/"Remove" buttons. Entries are
// taken as typed: no trimming, duplicates allowed.
class StringListEditor : public QWidget
{
    Q_OBJECT

public:
    explicit StringListEditor(QWidget* parent = nullptr);
    ~StringListEditor() override;

    QStringList stringList() const;
    void setStringList(const QStringList& strings);

protected:
    // Return in the line edit adds its text.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addString();
    void removeSelected();

    QStringListModel* model;
    QListView* listView;
    QLineEdit* lineEdit;
    QPushButton* addButton;
    QPushButton* removeButton;
};

} // namespace tamsor
