#pragma once

#include <QObject>
#include <QString>

class QDialog;

namespace tamsor {

// Remembers a dialog's position and size across runs, under a key at the top
// level of the application's settings store. Created as the dialog's child.
class DialogGeometrySaver : public QObject
{
    Q_OBJECT

public:
    DialogGeometrySaver(QDialog* dialog, const QString& key);
    ~DialogGeometrySaver() override;

    // Restores the stored geometry, kept on the screens there are now, and
    // saves it again whenever the dialog finishes. Call once, before showing.
    void restore();

signals:
    void geometrySaved();

public slots:
    void dialogFinished();

private:
    QDialog* dialog;
    QString key;
};

} // namespace tamsor
