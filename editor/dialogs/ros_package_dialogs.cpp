/*
 * Asks for the details of importing or exporting a ROS package and hands them on as serialiser
 * options. Both dialogs run "rospack list" in the background and stay usable by signals: the
 * import fills its package list from the output, while the export adds workspaces and learns which
 * package names are in use. Each selection or edit leads to an updateValid() that decides whether
 * OK is enabled. The tool is stopped whenever a dialog finishes or is destroyed, so that no late
 * result changes a form whose options are being read. The free functions at the end wrap the
 * dialogs in modal questions.
 */
#include "dialogs/ros_package_dialogs.h"

#include "ui_ros_export_dialog.h"
#include "ui_ros_package_dialog.h"

#include "ros/ros_process.h"

#include "cell/project.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>

#include <utility>
#include <vector>

namespace editor {

namespace {

bool isDescriptionFile(const QFileInfo& file)
{
    // The complete suffix is everything after the first dot, so "arm.urdf.xacro" gives
    // "urdf.xacro". The comparison is case-sensitive.
    const QString suffix = file.completeSuffix();
    return suffix == QLatin1String("urdf") || suffix == QLatin1String("urdf.xacro") || suffix == QLatin1String("xacro");
}

bool isSemanticFile(const QFileInfo& file)
{
    // A bare "xacro" suffix counts as a description, so a semantic file written in xacro is
    // recognised only as "srdf.xacro".
    const QString suffix = file.completeSuffix();
    return suffix == QLatin1String("srdf") || suffix == QLatin1String("srdf.xacro");
}

// "rospack list": one "<name> <folder>" per line. The folder is the rest of
// the line as it stands, so that blanks inside it survive, runs of them too.
std::vector<std::pair<QString, QString>> listedPackages(const QByteArray& output)
{
    // The name ends at the first blank and the folder at the last non-blank character: "arm
    // /opt/my  ws/arm " gives "arm" and "/opt/my  ws/arm". A line with a single word, or an empty
    // one such as that after the last newline, does not match and is skipped.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+)\\s+(.*\\S)\\s*$"));
    std::vector<std::pair<QString, QString>> packages;
    for (const QByteArray& bytes : output.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(bytes));
        if (match.hasMatch())
            packages.emplace_back(match.captured(1), match.captured(2));
    }
    return packages;
}

bool holdsDescription(const QString& folder)
{
    // Walks the whole tree below the folder but stops at the first hit. A folder that does not
    // exist has no entries and gives false.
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
      runner_(new RosProcess(environment.setupDirectories(), environment.packageFolders(), this))
{
    form_->setupUi(this);
    form_->packages->setWordWrap(true);
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    // The item data is the unit code that options() returns, not the row. For angles the two
    // differ: Radians comes first, and so is preselected, but its code is 1.
    form_->distanceUnit->addItem(tr("Metres"), 0);
    form_->distanceUnit->addItem(tr("Millimetres"), 1);
    form_->distanceUnit->addItem(tr("Inches"), 2);
    form_->angleUnit->addItem(tr("Radians"), 1);
    form_->angleUnit->addItem(tr("Degrees"), 0);

    connect(form_->urdfOnly, &QCheckBox::toggled, this, &RosPackageDialog::populate);
    connect(form_->packages, &QListWidget::currentRowChanged, this, &RosPackageDialog::packageChanged);
    connect(form_->urdf, &QComboBox::currentIndexChanged, this, &RosPackageDialog::updateValid);
    connect(form_->urdf, &QComboBox::currentIndexChanged, this, &RosPackageDialog::matchSemanticFile);
    // Every end but a failed start is followed by finished, which reports it: a
    // second report would find the tool's error output read already.
    connect(runner_, &RosProcess::error, this, [this] {
        if (runner_->process()->error() == QProcess::FailedToStart)
            error();
    });
    connect(runner_, &RosProcess::finished, this, &RosPackageDialog::packagesFetched);
    populate();
}

RosPackageDialog::~RosPackageDialog()
{
    // Stopped while form_ still exists: runner_ is a child object and is deleted only by the base
    // class, after the members are gone.
    runner_->stop();
}

void RosPackageDialog::done(int result)
{
    // Accepting and rejecting both pass through done(), so the tool is stopped before exec()
    // returns and the caller reads the options.
    runner_->stop();
    QDialog::done(result);
}

void RosPackageDialog::populate()
{
    // Also runs on each toggle of the URDF filter, so a listing may still be under way and has to
    // end before the next one starts.
    runner_->stop();
    form_->packages->clear();
    // Disabled so that the placeholder cannot be picked as a package; packagesFetched() enables
    // the list again.
    form_->packages->setEnabled(false);
    form_->packages->addItem(QStringLiteral("Loading ROS packages..."));
    runner_->start(QStringLiteral("rospack"), {QStringLiteral("list")});
}

void RosPackageDialog::packagesFetched()
{
    QProcess* process = runner_->process();
    // UnknownError is what QProcess reports when no error has occurred, so the run counts as good
    // only with that value, a normal exit and exit code 0.
    if (process->error() != QProcess::UnknownError || process->exitStatus() != QProcess::NormalExit
        || process->exitCode() != 0) {
        error();
        return;
    }
    form_->packages->setEnabled(true);
    const QByteArray output = process->readAllStandardOutput();
    form_->packages->clear();
    int found = 0;
    for (const auto& [name, folder] : listedPackages(output)) {
        // Counted before the filter, so that an empty list can tell "nothing found" from "nothing
        // left": with 40 packages and no URDF among them, found is 40 and the list is empty.
        ++found;
        if (form_->urdfOnly->isChecked() && !holdsDescription(folder))
            continue;
        auto* item = new QListWidgetItem(name, form_->packages);
        item->setData(Qt::UserRole, folder);
    }
    if (form_->packages->count() > 0)
        return;
    // An empty list says why, and what to do.
    const auto hint = [this](const QString& text) {
        auto* item = new QListWidgetItem(text, form_->packages);
        // Without flags the hint can be neither selected nor taken for a package.
        item->setFlags(Qt::NoItemFlags);
    };
    if (found == 0)
        hint(tr("No ROS packages were found."));
    else
        hint(tr("None of the %n ROS packages found holds a URDF or xacro file.", nullptr, found));
    hint(tr("Add the folders that hold your packages, or your catkin workspaces, under Edit > Preferences > "
            "General > Catkin Workspaces, or set ROS_PACKAGE_PATH before the editor starts."));
    // Packages found but none shown can only mean that the filter is on, so unchecking it helps.
    if (found > 0)
        hint(tr("Uncheck \"only show URDF packages\" to list them all."));
}

void RosPackageDialog::error()
{
    // Once per run: reading the tool's error output consumes it.
    const QString detail = runner_->describeEnd(QStringLiteral("rospack list"));
    form_->packages->clear();
    // The list stays disabled until a later run succeeds; toggling the URDF filter starts one.
    form_->packages->setEnabled(false);
    form_->packages->addItem(tr("Failed to run rospack."));
    form_->packages->addItem(
        tr("Check that ROS is installed and that the catkin workspace paths are configured correctly."));
    form_->packages->addItem(detail);
}

void RosPackageDialog::packageChanged(int row)
{
    // The first item added would become current and start matchSemanticFile() before the SRDF list
    // is filled. With the signals blocked, both followers are called once at the end instead.
    const QSignalBlocker blocker(form_->urdf);
    form_->urdf->clear();
    form_->srdf->clear();
    // A package may hold several files of one name (a robot's URDF and SRDF
    // in folders of their own): each is shown with its folder in the package.
    form_->srdf->addItem(tr("(none)"), QString());
    // The row is -1 when no package is current; the lists then hold no URDF and only the "(none)"
    // entry.
    if (row >= 0) {
        const QListWidgetItem* item = form_->packages->item(row);
        const QString folder = item ? item->data(Qt::UserRole).toString() : QString();
        // Hints and messages carry no folder. They must not get further, as QDir takes an empty
        // path for the working directory.
        if (!folder.isEmpty()) {
            const QDir package(folder);
            QStringList descriptions;
            QStringList semantics;
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo file(it.next());
                if (isDescriptionFile(file))
                    descriptions.append(file.filePath());
                else if (isSemanticFile(file))
                    semantics.append(file.filePath());
            }
            // The file system's order is no order for a reader.
            descriptions.sort();
            semantics.sort();
            // The text is the path within the package, the data the full path, which
            // matchSemanticFile() and options() read.
            for (const QString& path : descriptions)
                form_->urdf->addItem(package.relativeFilePath(path), path);
            for (const QString& path : semantics)
                form_->srdf->addItem(package.relativeFilePath(path), path);
        }
    }
    matchSemanticFile();
    updateValid();
}

void RosPackageDialog::matchSemanticFile()
{
    // The SRDF named like the URDF, else one whose name is the URDF's up to
    // an '_' ("ur5" for "ur5_robot"); the one nearest to it when several are;
    // none when no name matches.
    const QString description = form_->urdf->currentData().toString();
    // The name up to its first dot, so "ur5.urdf.xacro" and "ur5.srdf" both give "ur5".
    const auto stem = [](const QString& path) { return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0); };
    // Index 0 is the "(none)" entry that packageChanged() puts first; it stays chosen when nothing
    // matches, and the loop below starts after it.
    int best = 0;
    std::pair<int, int> bestRank{-1, -1};
    if (!description.isEmpty()) {
        const QString name = stem(description);
        const QStringList folders = QFileInfo(description).absolutePath().split(QLatin1Char('/'));
        for (int i = 1; i < form_->srdf->count(); ++i) {
            const QString candidate = form_->srdf->itemData(i).toString();
            const QString other = stem(candidate);
            // For the URDF "ur5_robot", an SRDF "ur5_robot" scores 2, "ur5" and "ur5_robot_arm"
            // score 1, and "ur5e" scores 0. The '_' in the test keeps "ur5" from matching "ur5e".
            const int match = other == name                               ? 2
                              : name.startsWith(other + QLatin1Char('_')) ? 1
                              : other.startsWith(name + QLatin1Char('_')) ? 1
                                                                          : 0;
            if (match == 0)
                continue;
            const QStringList others = QFileInfo(candidate).absolutePath().split(QLatin1Char('/'));
            // Counts the leading folders both paths have in common. "/ws/arm/urdf" and
            // "/ws/arm/srdf" share 3: the empty part before the first slash, "ws" and "arm".
            int shared = 0;
            while (shared < folders.size() && shared < others.size() && folders[shared] == others[shared])
                ++shared;
            // Pairs compare the name score first, so an exact name in a distant folder beats a
            // partial one next to the URDF. On a full tie the earlier entry in sorted order stays.
            if (std::pair(match, shared) > bestRank) {
                best = i;
                bestRank = {match, shared};
            }
        }
    }
    form_->srdf->setCurrentIndex(best);
}

void RosPackageDialog::updateValid()
{
    // The index is -1 while the list is empty, so OK needs a package that holds a description
    // file.
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(form_->urdf->currentIndex() >= 0);
}

RosPackageOptions RosPackageDialog::options() const
{
    RosPackageOptions options;
    if (const QListWidgetItem* item = form_->packages->currentItem())
        options.packageName = item->text().toStdString();
    options.urdfFile = form_->urdf->currentData().toString().toStdString();
    // The "(none)" entry carries an empty string, in which case srdfFile is left as constructed.
    if (const QString semantic = form_->srdf->currentData().toString(); !semantic.isEmpty())
        options.srdfFile = semantic.toStdString();
    options.distanceUnit = form_->distanceUnit->currentData().toInt();
    options.angleUnit = form_->angleUnit->currentData().toInt();
    options.scaleMeshes = form_->scaleMeshes->isChecked();
    return options;
}

RosExportDialog::RosExportDialog(const urdf::Project& project, const RosEnvironment& environment, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::RosExportDialog>()),
      runner_(new RosProcess(environment.setupDirectories(), environment.packageFolders(), this))
{
    form_->setupUi(this);
    // Configured workspaces are added before the tool reports any, so they stand first and the
    // first of them is preselected.
    for (const QString& workspace : environment.catkinPaths) {
        if (!workspace.isEmpty())
            addWorkspace(workspace, QString());
    }
    // The validator only steers typing and lets an empty field pass as unfinished; updateValid()
    // makes the real check.
    form_->name->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-z][a-z0-9_]*")), form_->name));
    form_->name->setText(proposedName(QString::fromStdString(project.name())));
    connect(form_->name, &QLineEdit::textChanged, this, &RosExportDialog::updateValid);
    // textEdited comes from the user's typing only, not from setText(), so a name proposed by the
    // dialog does not count as edited.
    connect(form_->name, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
    connect(form_->location, &QComboBox::currentIndexChanged, this, &RosExportDialog::updateValid);

    // The workspaces of the packages ROS knows, as the import dialog lists them: a workspace that
    // is not configured (one on ROS_PACKAGE_PATH, one sourced in the shell) is offered too.
    connect(runner_, &RosProcess::finished, this, &RosExportDialog::workspacesListed);
    // A tool that fails to start sends no finished signal, so the listing is ended from here.
    connect(runner_, &RosProcess::error, this, [this] {
        if (runner_->process()->error() == QProcess::FailedToStart)
            workspacesListed();
    });
    // Set before the start, because workspacesListed() ignores any result that arrives while this
    // is false.
    listing_ = true;
    runner_->start(QStringLiteral("rospack"), {QStringLiteral("list")});
    // A listing that hangs leaves the workspaces found so far.
    QTimer::singleShot(RosProcess::timeoutMs, this, [this] {
        if (!listing_)
            return;
        runner_->stop();
        listing_ = false;
        // Refreshes the hint, which otherwise would go on saying that workspaces are being looked
        // for.
        updateValid();
    });
    updateValid();
}

RosExportDialog::~RosExportDialog()
{
    runner_->stop();
}

void RosExportDialog::done(int result)
{
    runner_->stop();
    // Turns a result or timeout that still arrives into a no-op.
    listing_ = false;
    QDialog::done(result);
}

QString RosExportDialog::proposedName(const QString& projectName)
{
    // Blanks become underscores and other characters outside a-z, 0-9 and '_' are dropped: "My
    // Robot-Cell 2" gives "my_robotcell_2". The result may be empty or begin with a digit, which
    // updateValid() then reports.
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

QString RosExportDialog::workspaceOfPackage(const QString& packageFolder)
{
    // By name only: the folders need not be there to be named.
    QString path = QDir::cleanPath(QFileInfo(packageFolder).absoluteFilePath());
    // Climbs to the nearest folder called "src" and returns its parent: "/home/ws/src/arms/ur5"
    // gives "/home/ws". The root is its own parent, so a path without "src", such as
    // "/opt/ros/share/tf", ends there with an empty result.
    for (;;) {
        const QFileInfo folder(path);
        if (folder.fileName() == QLatin1String("src"))
            return folder.path();
        if (folder.path() == path)
            return {};
        path = folder.path();
    }
}

void RosExportDialog::addWorkspace(const QString& workspace, const QString& toolTip)
{
    // Compared in cleaned form, so "/ws/" and "/ws" make one entry. The first one added stays,
    // with its own spelling and tool tip.
    const QString cleaned = QDir::cleanPath(workspace);
    for (int i = 0; i < form_->location->count(); ++i) {
        if (QDir::cleanPath(form_->location->itemData(i).toString()) == cleaned)
            return;
    }
    // The text shows the "src" folder, but the data is the workspace root, to which updateValid()
    // adds "/src" itself.
    form_->location->addItem(workspace + QStringLiteral("/src/"), workspace);
    if (!toolTip.isEmpty())
        form_->location->setItemData(form_->location->count() - 1, toolTip, Qt::ToolTipRole);
}

void RosExportDialog::workspacesListed()
{
    if (!listing_)
        return;
    listing_ = false;
    QProcess* process = runner_->process();
    if (process->error() == QProcess::UnknownError && process->exitStatus() == QProcess::NormalExit
        && process->exitCode() == 0) {
        for (const auto& [name, folder] : listedPackages(process->readAllStandardOutput())) {
            listed_.emplace(name, folder);
            const QString workspace = workspaceOfPackage(folder);
            if (!workspace.isEmpty())
                addWorkspace(workspace, tr("The catkin workspace of the ROS package %1").arg(name));
        }
    }
    // The proposal is no package of someone else's, which the export would write into.
    const QString proposed = form_->name->text();
    // A listed package counts as taken only if it is not an earlier export, so exporting the same
    // project again keeps its name.
    const auto taken = [this](const QString& name) {
        const auto found = listed_.find(name);
        return found != listed_.end() && !isExportedRosPackage(found->second.toStdString());
    };
    if (!nameEdited_ && taken(proposed)) {
        // If "arm" is taken, "arm_cell" is tried, then "arm_cell_2", "arm_cell_3" and so on until
        // no listed package has the name.
        QString name = proposed + QStringLiteral("_cell");
        for (int number = 2; listed_.count(name); ++number)
            name = proposed + QStringLiteral("_cell_%1").arg(number);
        form_->name->setText(name);
    }
    // Needed even when the name stays the same, since the hint also depends on listed_ and
    // listing_.
    updateValid();
}

void RosExportDialog::updateValid()
{
    const QString workspace = form_->location->currentData().toString();
    const QFileInfo folder(workspace);
    const QFileInfo source(workspace + QStringLiteral("/src"));
    // The first problem found is the one shown. The empty list is tested before the folder,
    // because without an entry the workspace is empty and the source path would be "/src" at the
    // root.
    QString problem;
    if (!isValidRosPackageName(form_->name->text().toStdString()))
        problem = tr("A package name starts with a lower-case letter, followed by lower-case letters, digits and "
                     "underscores.");
    else if (form_->location->count() == 0)
        problem = listing_ ? tr("Looking for catkin workspaces...")
                           : tr("No catkin workspace to make the package in: add one under Edit > Preferences > "
                                "General > Catkin Workspaces.");
    else if (!source.isDir())
        problem = tr("%1 is no catkin workspace: it has no \"src\" folder.").arg(QDir::toNativeSeparators(workspace));
    else if (!folder.isWritable() || !source.isWritable())
        problem = tr("%1 cannot be written to.").arg(QDir::toNativeSeparators(source.filePath()));
    form_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    QString hint = problem;
    const auto existing = listed_.find(form_->name->text());
    // A name already in use is only announced: OK stays enabled, and the hint tells a repeated
    // export from writing into a foreign package.
    if (problem.isEmpty() && existing != listed_.end()) {
        const QString folder = QDir::toNativeSeparators(existing->second);
        hint = isExportedRosPackage(existing->second.toStdString())
                   ? tr("The package exported before in %1 is written again.").arg(folder)
                   : tr("A ROS package of this name is installed in %1: the export writes urdf/model.urdf and "
                        "srdf/model.srdf into it, replacing files of those names.")
                         .arg(folder);
    }
    form_->locationHint->setText(hint);
    form_->locationHint->setVisible(!hint.isEmpty());
}

RosPackageOptions RosExportDialog::options() const
{
    RosPackageOptions options(form_->name->text().toStdString(), "urdf/model.urdf", "srdf/model.srdf");
    // The codes are those of the import dialog's lists, where distance 0 is metres.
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
    // The dialog object outlives exec(), so its controls can still be read here. Cancelling gives
    // a null pointer instead.
    return std::make_shared<RosPackageSerialiser>(dialog.options(), environment);
}

std::optional<RosExportRequest> askRosExport(const urdf::Project& project, const RosEnvironment& environment,
                                             QWidget* parent)
{
    RosExportDialog dialog(project, environment, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return RosExportRequest{std::make_shared<RosPackageSerialiser>(dialog.options(), environment), dialog.openInRViz()};
}

void startRViz(const RosEnvironment& environment, const std::string& package)
{
    // Started detached, so RViz is not tied to a dialog's runner and its stop(). The package
    // folders go along so that roslaunch can look for the package there.
    RosProcess::startDetached(environment.setupDirectories(), QStringLiteral("roslaunch"),
                              {QString::fromStdString(package), QStringLiteral("rviz.launch")},
                              environment.packageFolders());
}

void showRosImportWarnings(const RosPackageSerialiser& serialiser, QWidget* parent)
{
    const std::string warning = serialiser.skippedSrdfWarning();
    // An empty text means there is nothing to report, and no box appears.
    if (!warning.empty())
        QMessageBox::warning(parent, QObject::tr("Import ROS Package"), QString::fromStdString(warning));
}

} // namespace editor

#include "moc_ros_package_dialogs.cpp"
