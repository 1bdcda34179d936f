/*
 * Lets the user rename many elements at once by composing each new name from a prefix, a middle
 * part and a suffix, joined with underscores. The main prefix feeds the section prefixes, these
 * feed the prefix fields of their rows, and refreshRows then has fixupDuplicates number equal
 * names and look for clashes with elements outside the dialog. A clash colours the fields and
 * disables the confirm button. The vectors rows_ and sectionFieldOfRow_ run in parallel, and
 * rowIndex_ maps an element to its position in both. Programmatic prefix changes block signals so
 * that a refresh does not start another.
 */
#include "dialogs/bulk_rename_dialog.h"

#include "dialogs/element_naming.h"
#include "models/element_display.h"
#include "models/element_lists.h"
#include "cell/joint.h"
#include "cell/listed_tree.h"
#include "cell/name_index.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <string>

namespace editor {

namespace {

constexpr std::size_t prefixMinLength = 4;
const QString conflictStyle = QStringLiteral("background-color: rgba(255, 0, 0, 25%)");

std::vector<std::string> namesOf(const std::vector<urdf::Element*>& elements)
{
    std::vector<std::string> names;
    names.reserve(elements.size());
    for (const urdf::Element* element : elements)
        names.push_back(element->name());
    return names;
}

QString proposedPrefix(const std::vector<urdf::Element*>& elements)
{
    return QString::fromStdString(commonNamePrefix(namesOf(elements), prefixMinLength, elements.size() / 2));
}

// The middle part of a name: what comes between an optional "_" and the kind
// word with its optional number. Measurements and preset groups have none.
QString middlePart(const QString& name)
{
    // The pattern must cover the whole name: "_arm_link_2" gives "arm", "_link" gives an empty
    // part, and a name with no kind word or with a character such as "-" does not match and also
    // gives an empty part. The group is greedy, so "a_link_joint" gives "a_link".
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        R"(_?(?:([a-zA-Z0-9_]*))(?:_(link|joint|group|state|calibration))(?:_\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// Fills all fields before connecting them to the refresh slots, so building the rows triggers no
// refresh. The numbering at the end needs the complete rows, and it also sets the first state of
// the confirm button.
BulkRenameDialog::BulkRenameDialog(const std::vector<urdf::Element*>& elements, urdf::Element* reference,
                                   QWidget* parent)
    : QDialog(parent), reference_(reference)
{
    setWindowTitle(tr("Bulk rename items"));
    auto* layout = new QVBoxLayout(this);

    mainPrefix_ = new QLineEdit(this);
    mainPrefix_->setPlaceholderText(tr("Enter a new named prefix for every item"));
    mainPrefix_->setText(proposedPrefix(elements));
    auto* prefixRow = new QHBoxLayout;
    prefixRow->addWidget(new QLabel(tr("Rename items to"), this));
    prefixRow->addWidget(mainPrefix_);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    layout->addWidget(label_);
    layout->addLayout(prefixRow);

    const std::unordered_set<const urdf::Element*> listed(elements.begin(), elements.end());
    for (urdf::Element* root : urdf::sortByTreeOrder(elements))
        addSection(root, listed, layout);

    layout->addStretch();
    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox_->button(QDialogButtonBox::Ok)->setText(tr("Rename elements"));
    layout->addWidget(buttonBox_);
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(mainPrefix_, &QLineEdit::textChanged, this, &BulkRenameDialog::applyMainPrefix);
    // The rows of one section share its prefix field, so sectionFieldOfRow_ holds the same pointer
    // several times. The set connects each field once; otherwise one edit would refresh as often
    // as the section has rows.
    std::unordered_set<QLineEdit*> connected;
    auto follow = [&](QLineEdit* field) {
        if (connected.insert(field).second)
            connect(field, &QLineEdit::textChanged, this, &BulkRenameDialog::propagatePrefixes);
    };
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        follow(sectionFieldOfRow_[row]);
        for (QLineEdit* field : rows_[row].fields)
            follow(field);
    }

    numberInitialProposal();
    mainPrefix_->setFocus();
}

BulkRenameDialog::~BulkRenameDialog() = default;

void BulkRenameDialog::addSection(urdf::Element* root, const std::unordered_set<const urdf::Element*>& listed,
                                  QVBoxLayout* layout)
{
    const std::vector<urdf::Element*> members = urdf::collectListedSubtree(root, listed);
    // Parented by the scroll area below.
    auto* container = new QWidget;
    auto* rowGrid = new QGridLayout(container);
    rowGrid->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* sectionField = new QLineEdit(this);
    sectionField->setPlaceholderText(tr("(prefix for items underneath %1)").arg(QString::fromStdString(root->name())));
    const QString sectionPrefix = proposedPrefix(members);
    sectionField->setText(sectionPrefix);

    // Shared by all rows of this section: the first element under a listed moving joint sets it,
    // and numbering starts again at 1 in the next section.
    std::optional<std::int64_t> levelBase;
    for (std::size_t i = 0; i < members.size(); ++i) {
        urdf::Element* element = members[i];
        std::vector<QLineEdit*> fields = makeRowFields(element, sectionPrefix, listed, levelBase, container);
        const int gridRow = static_cast<int>(i);
        rowGrid->addWidget(new QLabel(tr("Rename"), container), gridRow, 0);
        rowGrid->addLayout(elementWidget(element, container), gridRow, 1);
        rowGrid->addWidget(new QLabel(tr("to"), container), gridRow, 2);
        for (int column = 0; column < 3; ++column)
            rowGrid->addWidget(fields[column], gridRow, 3 + column);
        // The index is taken before the push, and both vectors grow together, so it is valid for
        // rows_ and sectionFieldOfRow_ alike. Registering the row only after makeRowFields keeps a
        // fixed joint from finding its own new row as its driver.
        rowIndex_[element] = static_cast<int>(rows_.size());
        rows_.push_back({element, std::move(fields)});
        sectionFieldOfRow_.push_back(sectionField);
    }

    auto* scrollArea = new QScrollArea(this);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(container);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    container->setFocusPolicy(Qt::NoFocus);
    scrollArea->hide();

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* toggle = new QLabel(tr("<a href='#'>Show children...</a>"), this);
    toggle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // isHidden, not isVisible: the answer must not depend on whether the dialog is shown yet.
    connect(toggle, &QLabel::linkActivated, this, [scrollArea, toggle] {
        scrollArea->setHidden(!scrollArea->isHidden());
        const bool shown = !scrollArea->isHidden();
        toggle->setText(tr("<a href='#'>%1 children...</a>").arg(shown ? tr("Hide") : tr("Show")));
    });

    auto* sectionGrid = new QGridLayout;
    layout->addLayout(sectionGrid);
    sectionGrid->addWidget(new QLabel(tr("Give items underneath"), this), 0, 0);
    sectionGrid->addLayout(elementWidget(root, this), 0, 1);
    sectionGrid->addWidget(new QLabel(tr("the prefix"), this), 0, 2);
    sectionGrid->addWidget(sectionField, 0, 3);
    sectionGrid->addWidget(toggle, 0, 4);
    sectionGrid->setColumnStretch(1, 1);
    sectionGrid->addWidget(scrollArea, 1, 0, 1, 6);
}

// Creates the three fields of a row and decides which the user may edit. Prefix and suffix are
// always disabled, since the section and the element type determine them. The middle is open for
// an element without a listed enclosing joint and for a listed fixed joint itself.
std::vector<QLineEdit*> BulkRenameDialog::makeRowFields(urdf::Element* element, const QString& sectionPrefix,
                                                        const std::unordered_set<const urdf::Element*>& listed,
                                                        std::optional<std::int64_t>& levelBase, QWidget* container)
{
    auto* prefix = new QLineEdit(container);
    auto* middle = new QLineEdit(container);
    auto* suffix = new QLineEdit(container);

    urdf::Joint* joint = urdf::enclosingJoint(element);
    // A joint that is not being renamed has no say in the names below it, so the element is
    // treated as if it had none.
    if (joint && listed.count(joint) == 0)
        joint = nullptr;

    prefix->setText(sectionPrefix);
    const QString word = elementTypeWord(element->type());
    if (joint && joint->jointType() != urdf::JointType::Fixed) {
        // Along a chain of moving joints a joint and the link below it share
        // a nesting level, which gives joint_1, link_1, joint_2, ...
        const std::int64_t level = element->nestingLevel();
        if (!levelBase)
            levelBase = level;
        // With a base level of 5, a link at level 6 gets 6 - 5 + 1 = 2, hence "link_2".
        suffix->setText(QStringLiteral("%1_%2").arg(word).arg(level - *levelBase + 1));
        prefix->setEnabled(false);
        middle->setEnabled(false);
        suffix->setEnabled(false);
    } else {
        suffix->setText(word);
        prefix->setEnabled(false);
        suffix->setEnabled(false);
        middle->setEnabled(!joint || element == joint);
        // A listed fixed joint names the elements below it.
        if (joint) {
            // Works only if the joint's row was added before this one. The connection carries
            // later edits; the initial middle still comes from the element's own name.
            const auto driver = rowIndex_.find(joint);
            if (driver != rowIndex_.end())
                connect(rows_[driver->second].fields[MiddleField], &QLineEdit::textChanged, middle,
                        &QLineEdit::setText);
        }
    }

    // The section prefix is cut off first, or it would appear twice in the new name. With prefix
    // "cell_arm", "cell_arm_base_link" becomes "_base_link", whose middle part is "base".
    QString name = QString::fromStdString(element->name());
    if (!sectionPrefix.isEmpty() && name.startsWith(sectionPrefix))
        name.remove(0, sectionPrefix.size());
    middle->setText(middlePart(name));
    // The order must agree with PrefixField and MiddleField, and it is also the order in which
    // rowName joins the parts.
    return {prefix, middle, suffix};
}

// Shows the element's name as it was when the dialog was built. The returned layout has no parent
// until the caller adds it to a grid, which then owns it.
QLayout* BulkRenameDialog::elementWidget(const urdf::Element* element, QWidget* parent) const
{
    auto* layout = new QHBoxLayout;
    auto* icon = new QLabel(parent);
    icon->setPixmap(elementIcon(element).pixmap(16, 16, QIcon::Normal, QIcon::Off));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(QString::fromStdString(element->name()), parent));
    layout->addStretch();
    return layout;
}

// Keeps the per-section prefixes if they already cause no clash. Otherwise it counts up one common
// prefix until the names are free: "arm" tries "arm_1", "arm_2" and so on, while "arm_3" starts
// with "arm_3" itself. A number too large for the type restarts at 1.
void BulkRenameDialog::numberInitialProposal()
{
    if (fixupDuplicates())
        return;
    static const QRegularExpression trailingNumber(QStringLiteral(R"((?<=_)\d+$)"));
    static const QRegularExpression numberSuffix(QStringLiteral(R"(_\d+$)"));
    const QString text = mainPrefix_->text();
    qulonglong number = 1;
    const QRegularExpressionMatch match = trailingNumber.match(text);
    if (match.hasMatch()) {
        bool ok = false;
        number = match.captured().toULongLong(&ok);
        if (!ok)
            number = 1;
    }
    const QString base = QString(text).remove(numberSuffix);
    bool clear = false;
    while (!clear) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(number);
        {
            // Without the blocker the new text would run applyMainPrefix through its signal as
            // well as through the call below.
            const QSignalBlocker blocker(mainPrefix_);
            mainPrefix_->setText(candidate);
        }
        // Applied even when the text did not change (a numbered prefix is
        // tried once more), so that it replaces the per-section prefixes.
        clear = applyMainPrefix(candidate);
        ++number;
    }
}

QPushButton* BulkRenameDialog::confirmButton() const
{
    return buttonBox_->button(QDialogButtonBox::Ok);
}

int BulkRenameDialog::rowOf(urdf::Element* element) const
{
    const auto it = rowIndex_.find(element);
    return it == rowIndex_.end() ? -1 : it->second;
}

// An element without a row keeps its present name.
QString BulkRenameDialog::newName(urdf::Element* element) const
{
    const auto it = rowIndex_.find(element);
    return it == rowIndex_.end() ? QString::fromStdString(element->name()) : rowName(rows_[it->second]);
}

// Empty parts are skipped, so "arm", "" and "link" give "arm_link" without a doubled underscore.
// If all parts are empty, the name is empty.
QString BulkRenameDialog::rowName(const Row& row)
{
    QStringList parts;
    for (const QLineEdit* field : row.fields) {
        if (!field->text().isEmpty())
            parts << field->text();
    }
    return parts.join(QLatin1Char('_'));
}

void BulkRenameDialog::setLabelText(const QString& text)
{
    label_->setText(text);
}

void BulkRenameDialog::setConfirmText(const QString& text)
{
    confirmButton()->setText(text);
}

bool BulkRenameDialog::applyMainPrefix(const QString& text)
{
    // All sections take the text at once and the rows follow in one refresh,
    // rather than one refresh per section.
    for (QLineEdit* field : sectionFieldOfRow_) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
    return refreshRows(nullptr);
}

// Must run as a slot: called directly, sender() is null, and refreshRows would then clear the
// prefixes of rows whose section is empty.
void BulkRenameDialog::propagatePrefixes()
{
    refreshRows(sender());
}

// Copies the section prefixes into the rows and returns whether the names are free of conflicts. A
// null origin means the main prefix was applied, so even empty sections overwrite their rows. For
// a section with text, the copy also removes numbers added by an earlier refresh, which are then
// worked out afresh.
bool BulkRenameDialog::refreshRows(const QObject* origin)
{
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        QLineEdit* section = sectionFieldOfRow_[row];
        // An empty section keeps its rows' prefixes unless it was just emptied.
        if (origin && section->text().isEmpty() && section != origin)
            continue;
        QLineEdit* prefix = rows_[row].fields[PrefixField];
        const QSignalBlocker blocker(prefix);
        prefix->setText(section->text());
    }
    return fixupDuplicates();
}

void BulkRenameDialog::numberDuplicates()
{
    // Numbering can make a name equal to another row's, so it repeats until
    // every name is distinct; each pass lengthens the names it touches.
    for (std::size_t pass = 0; pass <= rows_.size(); ++pass) {
        // The names are a snapshot for this pass, so a clash created by numbering is seen only in
        // the next one.
        std::vector<QString> names;
        names.reserve(rows_.size());
        for (const Row& row : rows_)
            names.push_back(rowName(row));
        std::vector<std::size_t> order(rows_.size());
        std::iota(order.begin(), order.end(), 0);
        // The stable sort brings equal names together in row order, so the topmost row keeps the
        // plain name. Three rows "arm_link" with prefix "arm" become "arm_link", "arm_2_link" and
        // "arm_3_link".
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        bool numbered = false;
        for (std::size_t first = 0; first < order.size();) {
            std::size_t next = first + 1;
            for (int number = 2; next < order.size() && names[order[next]] == names[order[first]]; ++next, ++number) {
                QLineEdit* prefix = rows_[order[next]].fields[PrefixField];
                // A signal here would reach refreshRows, which would put the section's prefix back
                // over the number.
                const QSignalBlocker blocker(prefix);
                prefix->setText(QStringLiteral("%1_%2").arg(prefix->text()).arg(number));
                numbered = true;
            }
            first = next;
        }
        if (!numbered)
            return;
    }
}

// Numbers equal names first, because the lookup below must test the final names. Returns true when
// none of them is in conflict; numberInitialProposal repeats until that happens.
bool BulkRenameDialog::fixupDuplicates()
{
    numberDuplicates();
    if (rows_.empty())
        return true;

    // One walk over the reference per refresh; rows only look names up.
    const urdf::NameIndex taken(reference_);
    bool anyConflict = false;
    for (const Row& row : rows_) {
        urdf::Element* holder = taken.uniqueHolder(rowName(row).toStdString());
        // A holder that has a row of its own is no conflict, since it is due to get a new name
        // too. Only a name held by an element outside the dialog blocks confirming.
        const bool conflict = holder && rowIndex_.count(holder) == 0;
        anyConflict = anyConflict || conflict;
        for (QLineEdit* field : row.fields)
            field->setStyleSheet(conflict ? conflictStyle : QString());
    }
    confirmButton()->setEnabled(!anyConflict);
    mainPrefix_->setStyleSheet(anyConflict ? conflictStyle : QString());
    return !anyConflict;
}

} // namespace editor

#include "moc_bulk_rename_dialog.cpp"
