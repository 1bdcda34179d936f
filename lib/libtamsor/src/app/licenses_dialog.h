#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QTextBrowser;

namespace tamsor {

// Lists the components the program ships and shows the licence of the chosen one.
class LicensesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LicensesDialog(QWidget* parent = nullptr);
    ~LicensesDialog() override;

    QListWidget* list() const { return list_; }
    QTextBrowser* licenseBrowser() const { return licenseBrowser_; }

private slots:
    void chooseLicense(QListWidgetItem* item);

private:
    QListWidget* list_ = nullptr;
    QTextBrowser* licenseBrowser_ = nullptr;
};

// Component name to licence resource, ordered by name (UTF-16 code units).
const QMap<QString, QString>& licenseTable();

} // namespace tamsor
