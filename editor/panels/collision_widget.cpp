/*
 * Shows in two lights whether the document's current state is valid and free of collisions, with a
 * window behind each light for the details. State changes are gathered into one check() per
 * event-loop turn, while changed items only clear the checker's cache. check() sets both lights,
 * passes the contacts to CollidingDialog and refreshes the list of reasons if it is open. The
 * checker is built on first need from the document's robot and dropped when the document changes.
 * Checks need both a document and the ticked Enabled box.
 */
#include "panels/collision_widget.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/model_lookup.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/element_display.h"

#include "widgets/led_widget.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/collision_request.h"
#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace editor {

namespace {

// One function shared by all panels, created on first use. It is returned by reference so that
// setFixedPairsPreference() can assign to it.
std::function<bool()>& fixedPairsPreference()
{
    static std::function<bool()> preference;
    return preference;
}

// Without a preference set the answer is no, and pairs joined by fixed joints are checked like
// others.
bool fixedPairsAllowed()
{
    const std::function<bool()>& preference = fixedPairsPreference();
    return preference && preference();
}

QTableWidgetItem* collidingLinkItem(urdf::Link* link)
{
    auto* item = new QTableWidgetItem(elementIcon(link), QString::fromStdString(link->name()));
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(link)));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString collisionJointValueText(const rm::Joint& joint, double value)
{
    // Angles in radians and lengths in millimetres, as the robot model holds them.
    const QString unit = joint.variableCount() == 1 && dynamic_cast<const rm::PrismaticJoint*>(&joint)
                             ? QStringLiteral(" mm")
                             : QStringLiteral(" rad");
    // Six significant digits without trailing zeros: 1234.5678 becomes "1234.57" and 0.5 stays
    // "0.5", followed by the unit.
    return QString::number(value, 'g', 6) + unit;
}

} // namespace

CollisionWidget::CollidingDialog::CollidingDialog(CollisionWidget* panel)
    : QDialog(panel, Qt::Tool), panel_(panel), table_(new QTableWidget(0, 3, this))
{
    setWindowTitle(QCoreApplication::translate("editor::CollisionWidget::CollidingDialog", "Colliding Links"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Room for two link names and the button of a row; the default tool window cuts names.
    resize(480, 300);
}

// Rebuilds the table from the contacts of one check. A result without contacts, such as the
// default one passed by setDocument(), leaves it empty.
void CollisionWidget::CollidingDialog::setResult(const rm::CollisionResult& result)
{
    Document* document = panel_->document();
    if (!document) {
        table_->clearContents();
        table_->setRowCount(0);
        return;
    }
    const urdf::World* world = document->project()->world();
    // Contacts name links of the robot model, while the rows and disablePair() need the document's
    // links. A contact with a link that has no counterpart here gets no row.
    const std::map<const rm::Link*, urdf::Link*> links = urdf::linksByModelLink(world);
    // One row per pair of links, in whichever order its first contact named them.
    std::map<std::pair<urdf::Link*, urdf::Link*>, std::pair<urdf::Link*, urdf::Link*>> pairs;
    for (const rm::Contact& contact : result.contacts) {
        const auto a = links.find(contact.link1);
        const auto b = links.find(contact.link2);
        if (a == links.end() || b == links.end())
            continue;
        // The key holds the two pointers in sorted order, so (A, B) and (B, A) meet in one entry.
        // Contacts A-B, B-A and A-C give two rows, and the first shows A before B because
        // try_emplace keeps the earlier value.
        pairs.try_emplace(std::minmax(a->second, b->second), a->second, b->second);
    }
    table_->clearContents();
    table_->setRowCount(static_cast<int>(pairs.size()));
    int row = 0;
    for (const auto& [key, pair] : pairs) {
        const auto [a, b] = pair;
        table_->setItem(row, 0, collidingLinkItem(a));
        table_->setItem(row, 1, collidingLinkItem(b));
        auto* button = new QToolButton(table_);
        button->setText(QCoreApplication::translate("editor::CollisionWidget::CollidingDialog", "Disable"));
        // The button keeps raw pointers, which may be stale when it is clicked; disablePair()
        // looks for them in the tree before using them. With the panel as context, the connection
        // ends when the panel is destroyed.
        connect(button, &QToolButton::clicked, panel_, [panel = panel_, a = a, b = b] { panel->disablePair(a, b); });
        table_->setCellWidget(row, 2, button);
        ++row;
    }
    table_->resizeColumnsToContents();
}

// The labels are links to "#" only to make their text clickable: linkActivated opens the matching
// window. The box starts unticked, so no check runs until the user turns it on.
CollisionWidget::CollisionWidget(QWidget* parent)
    : QWidget(parent), validLight_(new tamsor::LedWidget(this)), collidingLight_(new tamsor::LedWidget(this)),
      enabled_(new QCheckBox(tr("Enabled"), this)),
      validLabel_(new QLabel(QStringLiteral("<a href='#'>%1</a>").arg(tr("Valid?")), this)),
      collidingLabel_(new QLabel(QStringLiteral("<a href='#'>%1</a>").arg(tr("Colliding?")), this)),
      dialog_(new CollidingDialog(this)), validityDialog_(new QDialog(this, Qt::Tool)),
      validityList_(new QListWidget(validityDialog_))
{
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(enabled_);
    layout->addWidget(validLight_);
    layout->addWidget(validLabel_);
    layout->addWidget(collidingLight_);
    layout->addWidget(collidingLabel_);
    layout->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (QLabel* label : {validLabel_, collidingLabel_})
        label->setTextFormat(Qt::RichText);

    validityDialog_->setWindowTitle(tr("Why Invalid"));
    auto* validityLayout = new QVBoxLayout(validityDialog_);
    validityLayout->addWidget(validityList_);
    // A reason names a joint, its value and both limits: wider than a default tool window.
    validityDialog_->resize(560, 260);

    // This window is merely shown, as check() keeps its rows up to date. The other label goes
    // through showValidity(), which works out the reasons at that moment.
    connect(collidingLabel_, &QLabel::linkActivated, dialog_, &QWidget::show);
    connect(validLabel_, &QLabel::linkActivated, this, &CollisionWidget::showValidity);
    connect(enabled_, &QAbstractButton::toggled, this, &CollisionWidget::enableToggled);
}

CollisionWidget::~CollisionWidget() = default;

// Applies to all panels from their next check on; it does not start one itself.
void CollisionWidget::setFixedPairsPreference(std::function<bool()> preference)
{
    fixedPairsPreference() = std::move(preference);
}

// Moves the panel to another document, or to none with null. The old connections go first, so that
// signals of the former document no longer reach this panel.
void CollisionWidget::setDocument(Document* document)
{
    for (const QMetaObject::Connection& connection : documentConnections_)
        disconnect(connection);
    documentConnections_.clear();
    document_ = document;
    // Cancels a check still waiting in the event loop: its timer fires anyway, but
    // runScheduledCheck() returns when the flag is down.
    checkScheduled_ = false;
    dialog_->setResult(rm::CollisionResult());
    // The checker was built on the former document's robot, so it cannot serve the next one;
    // ensureChecker() builds another when needed.
    checker_.reset();
    if (!document)
        return;
    documentConnections_ << connect(document, &Document::stateChanged, this, &CollisionWidget::documentStateChanged);
    documentConnections_ << connect(document, &Document::itemsHaveChanged, this,
                                    &CollisionWidget::documentWorldChanged);
    // Lets go of the document when it is destroyed, unless the panel has already moved on to
    // another.
    documentConnections_ << connect(document, &QObject::destroyed, this, [this, document] {
        if (document_ == document)
            setDocument(nullptr);
    });
}

void CollisionWidget::enableToggled(bool on)
{
    // Both lights go dark first, so a switched-off panel does not keep showing an old verdict.
    validLight_->setState(tamsor::LedWidget::Off);
    collidingLight_->setState(tamsor::LedWidget::Off);
    if (on && document_) {
        // Edits made while the box was off were ignored by documentWorldChanged(), so the cache is
        // cleared now, before the first check relies on it.
        documentWorldChanged();
        check();
    }
}

// Needs a document; the callers test for one beforehand. An existing checker is kept, along with
// its cache.
void CollisionWidget::ensureChecker()
{
    if (!checker_)
        checker_ = std::make_unique<rm::CollisionChecker>(document_->project()->world()->robot());
}

// Drops only what the checker has cached and starts no check, so the lights keep their state until
// the next one.
void CollisionWidget::documentWorldChanged()
{
    if (!enabled_->isChecked() || !document_)
        return;
    ensureChecker();
    checker_->clearCache();
}

void CollisionWidget::documentStateChanged()
{
    if (!enabled_->isChecked() || !document_ || checkScheduled_)
        return;
    // Jogging changes the state many times per event-loop turn: one check per turn.
    checkScheduled_ = true;
    // A zero timeout fires once control is back in the event loop. Ten state changes before that
    // leave one timer, as the flag turns away the other nine.
    QTimer::singleShot(0, this, &CollisionWidget::runScheduledCheck);
}

void CollisionWidget::runScheduledCheck()
{
    if (!checkScheduled_)
        return;
    // Lowered before the check, so a state change that arrives during it can schedule the next
    // one.
    checkScheduled_ = false;
    // Tested again because the box may have been unticked since the timer was started.
    if (enabled_->isChecked() && document_)
        check();
}

// Brings both lights and both windows up to date with the current state. The caller must have made
// sure that there is a document.
void CollisionWidget::check()
{
    ++checksRun_;
    ensureChecker();
    const urdf::World* world = document_->project()->world();
    // A local matrix: the fixed pairs switched off below count for this check only and are not
    // written to the document as disabled pairs.
    rm::AllowedCollisionMatrix matrix = world->collisionMatrix();
    if (fixedPairsAllowed()) {
        for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(world)) {
            for (urdf::Link* fixed : link->connectedLinks(urdf::JointType::Fixed)) {
                if (link->modelLink() && fixed->modelLink())
                    matrix.setEnabled(link->modelLink(), fixed->modelLink(), false);
            }
        }
    }
    rm::CollisionRequest request;
    // The verdict alone would do for the light, but the dialog's rows are made from the contacts.
    request.contacts = true;
    rm::CollisionResult result;
    bool failed = false;
    // If collide() throws, result keeps its default value, so the dialog is emptied and the light
    // goes off instead of showing green or red. The validity test below still runs.
    try {
        result = checker_->collide(document_->state(), matrix, request);
    } catch (const std::exception&) {
        // A body the checker cannot take: no verdict on collisions.
        failed = true;
    }
    collidingLight_->setState(failed             ? tamsor::LedWidget::Off
                              : result.collision ? tamsor::LedWidget::Red
                                                 : tamsor::LedWidget::Green);
    const bool valid = world->planningContext().isStateValid(document_->state());
    validLight_->setState(valid ? tamsor::LedWidget::Green : tamsor::LedWidget::Red);
    dialog_->setResult(result);
    // Only for a window already open, because showValidity() also shows it and would otherwise
    // bring it up at each check.
    if (validityDialog_->isVisible())
        showValidity();
}

// Collects one line per joint variable outside its limits, then one per state validator that
// rejects the state or throws. Without a document the list is empty, which showValidity() tells
// apart from a valid state by testing the document itself.
QStringList CollisionWidget::invalidReasons() const
{
    QStringList reasons;
    if (!document_)
        return reasons;
    const urdf::World* world = document_->project()->world();
    const rm::State& state = document_->state();
    for (const auto& joint : world->robot().joints) {
        const Eigen::VectorXd values = state.jointPositions(joint.get());
        if (joint->withinLimits(values))
            continue;
        // A joint may have several variables, each with its own limits, so only the offending ones
        // are named. With limits -2 and 2, values of 1 and 2.5 yield one line, for 2.5.
        for (Eigen::Index i = 0; i < values.size(); ++i) {
            if (joint->isWithinLimits(static_cast<std::size_t>(i), values[i]))
                continue;
            const auto [lower, upper] = joint->limits(static_cast<std::size_t>(i));
            reasons << tr("Joint \"%1\" at %2 is outside its limits %3 to %4")
                           .arg(QString::fromStdString(joint->name), collisionJointValueText(*joint, values[i]),
                                collisionJointValueText(*joint, lower), collisionJointValueText(*joint, upper));
        }
    }
    for (const auto& [name, validator] : world->planningContext().stateValidators) {
        // Caught per validator, so one that throws gets its own line and the rest are still asked.
        try {
            if (!validator(state))
                reasons << tr("Validator \"%1\" rejects the state").arg(QString::fromStdString(name));
        } catch (const std::exception& e) {
            reasons << tr("Validator \"%1\" cannot be evaluated: %2")
                           .arg(QString::fromStdString(name), QString::fromUtf8(e.what()));
        }
    }
    return reasons;
}

void CollisionWidget::showValidity()
{
    validityList_->clear();
    const QStringList reasons = invalidReasons();
    if (!document_)
        validityList_->addItem(tr("No cell is open."));
    else if (reasons.isEmpty())
        validityList_->addItem(tr("The state is valid."));
    else
        validityList_->addItems(reasons);
    // Longer reasons widen the window up to a limit; it never shrinks below its start size.
    const int wanted = validityList_->sizeHintForColumn(0) + 2 * validityList_->frameWidth()
                       + validityList_->verticalScrollBar()->sizeHint().width() + 24;
    // A wanted width of 700 widens the initial 560 to 700, one of 1300 stops at 1000, and one of
    // 400 changes nothing.
    if (wanted > validityDialog_->width())
        validityDialog_->resize(std::min(wanted, 1000), validityDialog_->height());
    validityDialog_->show();
}

// Called by a row's Disable button. Until both pointers are found among the current links they are
// compared but never dereferenced, since they may point to deleted ones.
void CollisionWidget::disablePair(urdf::Link* a, urdf::Link* b)
{
    if (!document_)
        return;
    // The row may have outlived its links by an edit not yet checked.
    const std::vector<urdf::Link*> links = urdf::descendantsOfType<urdf::Link>(document_->project()->world());
    if (std::find(links.begin(), links.end(), a) == links.end()
        || std::find(links.begin(), links.end(), b) == links.end())
        return;
    // The setter takes the whole list, so b is appended to the entries a already has; passing b
    // alone would drop the others.
    std::vector<urdf::Link*> disabled = a->disabledCollisions();
    disabled.push_back(b);
    document_->setLinkDisabledCollisions(a, std::move(disabled));
}

} // namespace editor

#include "moc_collision_widget.cpp"
