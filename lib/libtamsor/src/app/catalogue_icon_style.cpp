/*
 * Answers requests for standard icons from the program's own catalogue first and passes the rest
 * on to Fusion.
 */
#include "app/catalogue_icon_style.h"

#include "icons/icons.h"

#include <QStyleFactory>

#include <optional>

namespace tamsor {

namespace {

// Maps by meaning, so several buttons share one icon: OK, Apply and Yes all get the tick. No value
// means that the base style decides, which covers the many pixmaps not named here.
std::optional<Icon> catalogueIcon(QStyle::StandardPixmap which)
{
    switch (which) {
    case QStyle::SP_DialogOkButton:
    case QStyle::SP_DialogApplyButton:
    case QStyle::SP_DialogYesButton:
        return Icon::Tick;
    case QStyle::SP_DialogCancelButton:
    case QStyle::SP_DialogNoButton:
    case QStyle::SP_DialogIgnoreButton:
        return Icon::Blocked;
    case QStyle::SP_DialogCloseButton:
        return Icon::Cross;
    case QStyle::SP_DialogSaveButton:
        return Icon::FloppyDisk;
    case QStyle::SP_DialogOpenButton:
        return Icon::FolderOpen;
    case QStyle::SP_DialogDiscardButton:
        return Icon::Remove;
    case QStyle::SP_DialogResetButton:
        return Icon::ZeroExact;
    case QStyle::SP_DialogHelpButton:
        return Icon::Help;
    case QStyle::SP_DialogRetryButton:
        return Icon::ArrowRefresh;
    case QStyle::SP_DialogAbortButton:
        return Icon::LightningCross;
    case QStyle::SP_MessageBoxInformation:
        return Icon::Information;
    case QStyle::SP_MessageBoxWarning:
        return Icon::Warning;
    case QStyle::SP_MessageBoxCritical:
        return Icon::Error;
    case QStyle::SP_MessageBoxQuestion:
        return Icon::Help;
    default:
        return std::nullopt;
    }
}

} // namespace

// The proxy style takes ownership of the Fusion style created here and deletes it.
CatalogueIconStyle::CatalogueIconStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

CatalogueIconStyle::~CatalogueIconStyle() = default;

QIcon CatalogueIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    if (const std::optional<Icon> own = catalogueIcon(which)) {
        const QIcon themed = icon(*own);
        // A catalogue icon that turns out null is not returned; the button gets Fusion's icon
        // instead of none.
        if (!themed.isNull())
            return themed;
    }
    return QProxyStyle::standardIcon(which, option, widget);
}

} // namespace tamsor

#include "moc_catalogue_icon_style.cpp"
