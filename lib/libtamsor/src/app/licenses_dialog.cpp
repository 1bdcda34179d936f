/*
 * Shows the licence agreement above a list of components, and the licence text of the component
 * selected in that list. Each list item carries its resource path from licenseTable() as user
 * data, and chooseLicense() loads the text when the selection changes. The resources must be
 * registered before the first read, so the constructor does that first.
 */
#include "app/licenses_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

// Resource initialisers live outside any namespace; the texts sit in a static library.
static void initLicenseResources()
{
    // Refers to the resource object by name, so that the linker keeps it from the static library;
    // otherwise the ":/" paths could fail to open.
    Q_INIT_RESOURCE(licenses);
}

namespace tamsor {

namespace {

// A file that cannot be opened and an empty one both give an empty string; `ok` tells them apart.
QString readResource(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

const QMap<QString, QString>& licenseTable()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QMap<QString, QString> table{
#include "tamsor/license_rows.inc"
    };
    return table;
}

LicensesDialog::LicensesDialog(QWidget* parent) : QDialog(parent)
{
    initLicenseResources();
    list_ = new QListWidget(this);
    licenseBrowser_ = new QTextBrowser(this);
    setWindowTitle(tr("Licenses"));
    auto* eula = new QTextBrowser(this);
    eula->setObjectName(QStringLiteral("eula"));
    eula->setHtml(readResource(QStringLiteral(":/eula.html")));
    auto* label =
        new QLabel(tr("This software includes libraries or components used under the following licenses:"), this);
    licenseBrowser_->setOpenExternalLinks(true);
    licenseBrowser_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(eula);
    layout->addWidget(label);
    layout->addWidget(list_);
    layout->addWidget(licenseBrowser_);
    layout->addWidget(buttons);
    resize(400, 800);
    for (auto it = licenseTable().cbegin(); it != licenseTable().cend(); ++it) {
        auto* item = new QListWidgetItem(it.key(), list_);
        item->setData(Qt::UserRole, it.value());
    }
    // The Close button has the reject role, hence the rejected signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(list_, &QListWidget::currentItemChanged, this, &LicensesDialog::chooseLicense);
}

LicensesDialog::~LicensesDialog() = default;

// The item is null when the list has no current item; that and an unreadable resource both hide
// the browser, so no earlier licence stays on view.
void LicensesDialog::chooseLicense(QListWidgetItem* item)
{
    bool ok = false;
    const QString text = item ? readResource(item->data(Qt::UserRole).toString(), &ok) : QString();
    if (!ok) {
        licenseBrowser_->hide();
        return;
    }
    licenseBrowser_->setHtml(text);
    licenseBrowser_->show();
}

} // namespace tamsor

#include "moc_licenses_dialog.cpp"
