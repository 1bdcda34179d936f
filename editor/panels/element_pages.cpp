#include "panels/element_pages.h"

#include "panels/property_pages.h"

#include "properties/body_widget.h"
#include "properties/joint_widget.h"
#include "properties/named_element_widget.h"

namespace editor {

void registerElementPages()
{
    registerPropertyPage(PropertyPageKind::Body, [](QWidget* parent) { return new BodyWidget(parent); });
    registerPropertyPage(PropertyPageKind::Joint, [](QWidget* parent) { return new JointWidget(parent); });
    for (const PropertyPageKind kind : {PropertyPageKind::Link, PropertyPageKind::Group, PropertyPageKind::GroupState,
                                        PropertyPageKind::Measurement, PropertyPageKind::Calibration}) {
        registerPropertyPage(kind, [](QWidget* parent) { return new NamedElementWidget(parent); });
    }
}

} // namespace editor
