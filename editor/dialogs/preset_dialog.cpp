/*
 * Lets the user describe one preset component before export, with the form as the working state:
 * setPreset() fills it, preset() reads it back, and the JSON text and the Save button follow
 * changes on the component pages. The stack index ties the parts together, since it stands at once
 * for the page, the alternative of the component variant and the preset type. The thumbnail needs
 * a view that initialises later than the dialog, so its refresh gives up until the view signals
 * that it is ready. Fields that no control shows travel through carried_.
 */
#include "dialogs/preset_dialog.h"

#include "ui_preset_dialog.h"

#include "modelconfig/model_form.h"
#include "modelconfig/model_robot_widget.h"
#include "modelconfig/model_station_widget.h"
#include "modelconfig/model_tool_widget.h"
#include "modelconfig/preset_other_widget.h"

#include "cell/group.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/world.h"
#include "icons/icons.h"
#include "json/json_utils.h"
#include "viewer/view/open_cascade_view.h"

#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QPushButton>

#include <utility>

namespace editor {

namespace {

// The static inside the function is built on the first call, so the setter works however early it
// runs. The reference lets it replace the held function.
PresetGroupDisplayFactory& groupDisplayFactory()
{
    static PresetGroupDisplayFactory factory;
    return factory;
}

std::string componentName(const ComponentProps& props)
{
    return std::visit([](const auto& held) { return held.name; }, props);
}

// The values are tab positions and must follow the order of the tabs in the .ui form.
enum PresetDialogTab
{
    MetadataTab = 0,
    ConfigurationTab = 1,
    ThumbnailTab = 2,
};

constexpr int thumbnailSide = 256;

// The view draws through GLX on Qt's X11 connection; elsewhere (offscreen) it cannot be made.
bool thumbnailViewPossible()
{
    static const bool possible = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        // Probed with the view's own surface format, as success with another format would say
        // nothing about the view. The static keeps the answer for the whole process.
        QOpenGLContext context;
        context.setFormat(tamsor::OpenCascadeView::surfaceFormat());
        return context.create() && context.isValid();
    }();
    return possible;
}

} // namespace

void setPresetGroupDisplayFactory(PresetGroupDisplayFactory factory)
{
    groupDisplayFactory() = std::move(factory);
}

PresetDialog::PresetDialog(urdf::Project& project, QWidget* parent)
    : QDialog(parent), project_(project), world_(project.world()), form_(std::make_unique<Ui::PresetDialog>())
{
    form_->setupUi(this);
    form_->buttonBox->button(QDialogButtonBox::Save)->setText(tr("&Export"));

    // The pages in the order of the component kinds.
    for (ModelForm* page :
         std::initializer_list<ModelForm*>{new PresetOtherWidget(world_, this), new ModelToolWidget(world_, this),
                                           new ModelStationWidget(world_, this), new ModelRobotWidget(world_, this)})
        form_->stack->addWidget(page);

    // The page is switched first, because formChanged() judges and reads whichever page is
    // current.
    connect(form_->type, &QComboBox::currentIndexChanged, this, [this](int index) {
        form_->stack->setCurrentIndex(index);
        formChanged();
    });
    // The search covers all descendants and so reaches the pages inside the stack; it must run
    // after they are created.
    for (ModelForm* page : findChildren<ModelForm*>())
        connect(page, &ModelForm::changed, this, &PresetDialog::formChanged);
    if (thumbnailViewPossible()) {
        view_ = new tamsor::OpenCascadeView(form_->thumbnailTab);
        view_->setObjectName(QStringLiteral("thumbnail"));
        form_->verticalLayout_2->addWidget(view_);
        connect(view_, &tamsor::OpenCascadeView::initialised, this, &PresetDialog::updateThumbnail);
    } else {
        auto* notice = new QLabel(tr("No thumbnail: OpenGL is not available."), form_->thumbnailTab);
        notice->setAlignment(Qt::AlignCenter);
        form_->verticalLayout_2->addWidget(notice);
    }

    // The view initialises only once it is shown; the Metadata tab follows the first thumbnail.
    form_->tabs->setCurrentIndex(ThumbnailTab);
    form_->json->setReadOnly(true);
    formChanged();
}

PresetDialog::~PresetDialog()
{
    // The display's objects live in the view's context.
    display_.reset();
}

ModelForm* PresetDialog::page(int index) const
{
    // Null for an index outside the stack, such as -1 when it is empty.
    return qobject_cast<ModelForm*>(form_->stack->widget(index));
}

ModelForm* PresetDialog::currentPage() const
{
    return page(form_->stack->currentIndex());
}

ComponentProps PresetDialog::readPage(int index) const
{
    // The casts are unchecked and rely on the order in which the constructor added the pages. A
    // new kind needs a case here and a branch in loadPage().
    switch (index) {
    case 1:
        return static_cast<ModelToolWidget*>(page(1))->props();
    case 2:
        return static_cast<ModelStationWidget*>(page(2))->props();
    case 3:
        return static_cast<ModelRobotWidget*>(page(3))->props();
    default:
        return static_cast<PresetOtherWidget*>(page(0))->props();
    }
}

void PresetDialog::loadPage(const ComponentProps& component)
{
    std::visit(
        [this](const auto& props) {
            using Props = std::decay_t<decltype(props)>;
            if constexpr (std::is_same_v<Props, OtherProps>)
                static_cast<PresetOtherWidget*>(page(0))->setProps(props);
            else if constexpr (std::is_same_v<Props, tamsor::ToolProps>)
                static_cast<ModelToolWidget*>(page(1))->setProps(props);
            else if constexpr (std::is_same_v<Props, tamsor::WorkStationProps>)
                static_cast<ModelStationWidget*>(page(2))->setProps(props);
            else
                static_cast<ModelRobotWidget*>(page(3))->setProps(props);
        },
        component);
}

void PresetDialog::setPreset(const PresetData& preset)
{
    carried_ = preset;
    const PresetMetadata& metadata = preset.metadata;
    form_->name->setText(QString::fromStdString(metadata.name));
    form_->manufacturer->setText(QString::fromStdString(metadata.manufacturer));
    form_->version->setText(QString::fromStdString(metadata.version));
    form_->author->setText(QString::fromStdString(metadata.author));
    form_->description->setPlainText(QString::fromStdString(metadata.description));
    // Without a component the form starts from a default OtherProps record, so there is a page to
    // load in either case.
    const ComponentProps component =
        preset.components.empty() ? ComponentProps(OtherProps{}) : preset.components.front();
    // A nameless preset borrows the name of its component: an empty name with a component called
    // "gripper" shows "gripper".
    if (metadata.name.empty() && !preset.components.empty())
        form_->name->setText(QString::fromStdString(componentName(component)));
    const int index = static_cast<int>(component.index());
    {
        // One refresh below is enough.
        const QSignalBlocker blocker(form_->type);
        form_->type->setCurrentIndex(index);
    }
    // The blocked signal would have switched the page, so it is done by hand.
    form_->stack->setCurrentIndex(index);
    loadPage(component);
    // The default record UUID stands for "no identity yet"; a preset's
    // component must not share it with every other plain group ever exported.
    if (const auto* other = std::get_if<OtherProps>(&component); other && other->uuid == defaultOtherPropsUuid)
        static_cast<PresetOtherWidget*>(page(0))->regenerateUuid();
    formChanged();
    updateThumbnail();
}

PresetData PresetDialog::preset() const
{
    // Starting from the loaded preset keeps the metadata that no control shows; the controls then
    // overwrite their own fields.
    PresetData result = carried_;
    PresetMetadata& metadata = result.metadata;
    metadata.name = form_->name->text().toStdString();
    metadata.manufacturer = form_->manufacturer->text().toStdString();
    metadata.version = form_->version->text().toStdString();
    metadata.author = form_->author->text().toStdString();
    metadata.description = form_->description->toPlainText().toStdString();
    const int index = form_->stack->currentIndex();
    // One index gives both the type and the record, so they cannot disagree: on page 1 the type is
    // 1 and the component a tool.
    metadata.type = static_cast<PresetType>(index);
    result.components = {readPage(index)};
    return result;
}

void PresetDialog::formChanged()
{
    const ModelForm* current = currentPage();
    const bool valid = current && current->isValid();
    form_->buttonBox->button(QDialogButtonBox::Save)->setEnabled(valid);
    form_->tabs->setTabIcon(ConfigurationTab, valid ? QIcon() : tamsor::icon(tamsor::Icon::Error));
    form_->json->setPlainText(QString::fromStdString(tamsor::toPrettyJson(presetDataToJson(preset()))));
}

void PresetDialog::updateThumbnail()
{
    tamsor::OpenCascadeView* view = view_;
    // A preset set before the view is ready ends here; the view's initialised signal calls this
    // again.
    if (!view || !view->isInitialised())
        return;
    const PresetData current = preset();
    const urdf::Group* group = urdf::propsElement(current.components.front(), world_);
    if (group && groupDisplayFactory()) {
        // The new display is complete before the assignment destroys the old one. If the factory
        // returns null, no display is left.
        std::unique_ptr<PresetGroupDisplay> built = groupDisplayFactory()(*view, *group);
        display_ = std::move(built);
        if (display_)
            display_->setDisplayFlags(2);
    }
    // Thumbnails are always drawn on white, whatever the theme.
    view->setBackground(Qt::white, tamsor::BackgroundType::SolidColour);
    view->fitAll();
    view->window()->activateWindow();
    view->invalidate();
    // Only the first thumbnail moves to the Metadata tab, so later refreshes leave the user's
    // choice of tab alone.
    if (!thumbnailShown_) {
        form_->tabs->setCurrentIndex(MetadataTab);
        thumbnailShown_ = true;
    }
}

QImage PresetDialog::captureThumbnail() const
{
    return view_ ? view_->renderImage(thumbnailSide, thumbnailSide) : QImage();
}

} // namespace editor

#include "moc_preset_dialog.cpp"
