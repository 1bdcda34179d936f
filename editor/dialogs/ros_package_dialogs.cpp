#include "dialogs/ros_package_dialogs.h"

#include "ui_ros_export_dialog.h"
#include "ui_ros_package_dialog.h"

#include "ros/ros_process.h"

#include "cell/project.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace editor {

namespace {

bool isDescriptionFile(const QFileInfo& file)
{
    const QString suffix = file.completeSuffix();
    return suffix == QLatin1String("urdf") || suffix == QLatin1String("urdf.xacro") || suffix == QLatin1String("xacro");
}

bool isSemanticFile(const QFileInfo& file)
{
    const QString suffix = file.completeSuffix();
    return suffix == QLatin1String("srdf") || suffix == QLatin1String("srdf.xacro");
}

bool holdsDescription(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (isDescriptionFile(QFileInfo(it.next())))
            return true;
    }
    return false;
}

} // namespace

RosPackageDialog::RosPackageDialog(const RosEnvironment& environment, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::RosPackageDialog>()),
      runner_(new RosProcess(environment.setupDirectories(), this))
{
    form_->setupUi(this);
    form_->packages->setWordWrap(true);
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    form_->distanceUnit->addItem(tr("Metres"), 0);
    form_->distanceUnit->addItem(tr("Millimetres"), 1);
    form_->distanceUnit->addItem(tr("Inches"), 2);
    form_->angleUnit->addItem(tr("Radians"), 1);
    form_->angleUnit->addItem(tr("Degrees"), 0);

    connect(form_->urdfOnly, &QCheckBox::toggled, this, &RosPackageDialog::populate);
    connect(form_->packages, &QListWidget::currentRowChanged, this, &RosPackageDialog::packageChanged);
    connect(form_->urdf, &QComboBox::currentIndexChanged, this, &RosPackageDialog::updateValid);
    connect(runner_, &RosProcess::error, this, &RosPackageDialog::error);
    connect(runner_, &RosProcess::finished, this, &RosPackageDialog::packagesFetched);
    populate();
}

RosPackageDialog::~RosPackageDialog()
{
    runner_->stop();
}

void RosPackageDialog::done(int result)
{
    runner_->stop();
    QDialog::done(result);
}

void RosPackageDialog::populate()
{
    runner_->stop();
    form_->packages->clear();
    form_->packages->setEnabled(false);
    form_->packages->addItem(QStringLiteral("Loading ROS packages..."));
    runner_->start(QStringLiteral("rospack"), {QStringLiteral("list")});
}

void RosPackageDialog::packagesFetched()
{
    QProcess* process = runner_->process();
    if (process->error() != QProcess::UnknownError || process->exitStatus() != QProcess::NormalExit
        || process->exitCode() != 0) {
        error();
        return;
    }
    form_->packages->setEnabled(true);
    const QByteArray output = process->readAllStandardOutput();
    form_->packages->clear();
    // "<name> <folder>": the folder is the rest of the line as it stands, so
    // that blanks inside it survive, runs of them too.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+(.*\\S)\\s*$"));
    for (const QByteArray& bytes : output.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(bytes));
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        const QString folder = match.captured(2);
        if (form_->urdfOnly->isChecked() && !holdsDescription(folder))
            continue;
        auto* item = new QListWidgetItem(name, form_->packages);
        item->setData(Qt::UserRole, folder);
    }
}

void RosPackageDialog::error()
{
    form_->packages->clear();
    form_->packages->setEnabled(false);
    form_->packages->addItem(tr("Failed to run rospack."));
    form_->packages->addItem(
        tr("Check that ROS is installed and that the catkin workspace paths are configured correctly."));
}

void RosPackageDialog::packageChanged(int row)
{
    form_->urdf->clear();
    form_->srdf->clear();
    if (row >= 0) {
        const QListWidgetItem* item = form_->packages->item(row);
        const QString folder = item ? item->data(Qt::UserRole).toString() : QString();
        if (!folder.isEmpty()) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo file(it.next());
                if (isDescriptionFile(file))
                    form_->urdf->addItem(file.fileName(), file.filePath());
                else if (isSemanticFile(file))
                    form_->srdf->addItem(file.fileName(), file.filePath());
            }
        }
    }
    updateValid();
}

void RosPackageDialog::updateValid()
{
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(form_->urdf->currentIndex() >= 0);
}

RosPackageOptions RosPackageDialog::options() const
{
    RosPackageOptions options;
    if (const QListWidgetItem* item = form_->packages->currentItem())
        options.packageName = item->text().toStdString();
    options.urdfFile = form_->urdf->currentData().toString().toStdString();
    if (form_->srdf->count() > 0)
        options.srdfFile = form_->srdf->currentData().toString().toStdString();
    options.distanceUnit = form_->distanceUnit->currentData().toInt();
    options.angleUnit = form_->angleUnit->currentData().toInt();
    options.scaleMeshes = form_->scaleMeshes->isChecked();
    return options;
}

RosExportDialog::RosExportDialog(const urdf::Project& project, const QStringList& catkinPaths, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::RosExportDialog>())
{
    form_->setupUi(this);
    for (const QString& workspace : catkinPaths) {
        if (!workspace.isEmpty())
            form_->location->addItem(workspace + QStringLiteral("/src/"), workspace);
    }
    form_->name->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-z][a-z0-9_]*")), form_->name));
    form_->name->setText(proposedName(QString::fromStdString(project.name())));
    connect(form_->name, &QLineEdit::textChanged, this, &RosExportDialog::updateValid);
    updateValid();
}

RosExportDialog::~RosExportDialog() = default;

QString RosExportDialog::proposedName(const QString& projectName)
{
    QString name;
    for (const QChar c : projectName.toLower()) {
        if (c.isSpace())
            name += QLatin1Char('_');
        else if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                 || c == QLatin1Char('_'))
            name += c;
    }
    return name;
}

void RosExportDialog::updateValid()
{
    form_->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(isValidRosPackageName(form_->name->text().toStdString()));
}

RosPackageOptions RosExportDialog::options() const
{
    RosPackageOptions options(form_->name->text().toStdString(), "urdf/model.urdf", "srdf/model.srdf");
    options.distanceUnit = 0;
    // URDF angles are radians.
    options.angleUnit = 1;
    options.scaleMeshes = false;
    options.workspace = form_->location->currentData().toString().toStdString();
    return options;
}

bool RosExportDialog::openInRViz() const
{
    return form_->rviz->isChecked();
}

std::shared_ptr<RosPackageSerialiser> askRosImport(const RosEnvironment& environment, QWidget* parent)
{
    RosPackageDialog dialog(environment, parent);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return std::make_shared<RosPackageSerialiser>(dialog.options(), environment);
}

std::optional<RosExportRequest> askRosExport(const urdf::Project& project, const RosEnvironment& environment,
                                             QWidget* parent)
{
    RosExportDialog dialog(project, environment.catkinPaths, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return RosExportRequest{std::make_shared<RosPackageSerialiser>(dialog.options(), environment), dialog.openInRViz()};
}

void startRViz(const RosEnvironment& environment, const std::string& package)
{
    RosProcess::startDetached(environment.setupDirectories(), QStringLiteral("roslaunch"),
                              {QString::fromStdString(package), QStringLiteral("rviz.launch")});
}

void showRosImportWarnings(const RosPackageSerialiser& serialiser, QWidget* parent)
{
    const std::string warning = serialiser.skippedSrdfWarning();
    if (!warning.empty())
        QMessageBox::warning(parent, QObject::tr("Import ROS Package"), QString::fromStdString(warning));
}

} // namespace editor

#include "moc_ros_package_dialogs.cpp"
