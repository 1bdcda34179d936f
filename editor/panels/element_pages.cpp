#include "panels/element_pages.h"

#include "panels/property_pages.h"

#include "properties/body_widget.h"
#include "properties/named_element_widget.h"

namespace editor {

void registerElementPages()
{
    registerPropertyPage(PropertyPageKind::Body, [](QWidget* parent) { return new BodyWidget(parent); });
    for (const PropertyPageKind kind :
         {PropertyPageKind::Joint, PropertyPageKind::Link, PropertyPageKind::Group, PropertyPageKind::GroupState,
          PropertyPageKind::Measurement, PropertyPageKind::Calibration}) {
        registerPropertyPage(kind, [](QWidget* parent) { return new NamedElementWidget(parent); });
    }
}

} // namespace editor
