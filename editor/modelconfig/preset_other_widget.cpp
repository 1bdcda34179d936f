/*
 * Builds a form page for a name, a group picked from the cell and a UUID with a link that replaces
 * it, and moves the three between the widgets and OtherProps. The UUID is shown and read through
 * the base form, which gets the name field, the UUID label and the world in setup.
 */
#include "modelconfig/preset_other_widget.h"

#include "widgets/element_selector.h"

#include "cell/element.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

namespace editor {

// The widgets start without a parent; adding them to the page's layouts makes the page their
// owner.
PresetOtherWidget::PresetOtherWidget(urdf::World* world, QWidget* parent)
    : ModelForm(parent), name_(new QLineEdit), group_(new ElementSelector), uuid_(new QLabel), regenerate_(new QLabel)
{
    setObjectName(QStringLiteral("editor__PresetOtherWidget"));
    name_->setObjectName(QStringLiteral("name"));
    group_->setObjectName(QStringLiteral("group"));
    uuid_->setObjectName(QStringLiteral("uuid"));
    regenerate_->setObjectName(QStringLiteral("regenerate"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Name")), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(new QLabel(tr("Group")), 1, 0);
    grid->addWidget(group_, 1, 1);
    grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0, 1, 2);
    auto* uuidRow = new QHBoxLayout;
    uuid_->setEnabled(false);
    // QLabel emits linkActivated only for an anchor in its text; the target itself is not used.
    regenerate_->setText(QStringLiteral("<a href='#'>%1</a>").arg(tr("Regenerate")));
    regenerate_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
    uuidRow->addWidget(uuid_);
    uuidRow->addWidget(regenerate_);
    grid->addLayout(uuidRow, 3, 0, 1, 2);

    // Only groups, and one must be named.
    WorldFilter filter;
    filter.showContents = false;
    filter.types = urdf::ElementType::Group;
    filter.jointTypes = 15;
    filter.bodyTypes = 3;
    group_->setFilter(filter);
    group_->setRequired(true);

    setup(this, name_, uuid_, world);
    connect(regenerate_, &QLabel::linkActivated, this, &PresetOtherWidget::regenerateUuid);
    // Runs after setup, which gives the base form the label.
    regenerateUuid();
}

void PresetOtherWidget::setProps(const OtherProps& props)
{
    name_->setText(QString::fromStdString(props.name));
    showUuid(props.uuid);
    group_->setCurrentName(props.group);
    // Comes last, so that a listener calling props() here reads all three new values.
    emit changed();
}

OtherProps PresetOtherWidget::props() const
{
    OtherProps props;
    props.name = name_->text().toStdString();
    props.group = group_->currentName();
    props.uuid = uuid();
    return props;
}

} // namespace editor

#include "moc_preset_other_widget.cpp"
