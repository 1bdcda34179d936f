/*
 * Fills the registry in property_pages with factories for the element kinds that can be edited. No
 * page is built here: a factory runs when UrdfWidgetStack first has to show an element of its
 * kind. An element shown before this function has run gets only the read-only summary.
 */
#include "panels/element_pages.h"

#include "panels/property_pages.h"

#include "properties/body_widget.h"
#include "properties/calibration_widget.h"
#include "properties/group_state_widget.h"
#include "properties/group_widget.h"
#include "properties/joint_widget.h"
#include "properties/link_widget.h"
#include "properties/measurement_widget.h"
#include "properties/mimic_widget.h"

namespace editor {

void registerElementPages()
{
    // Generic gets no factory here, so element types without a kind of their own fall back to the
    // summary.
    registerPropertyPage(PropertyPageKind::Body, [](QWidget* parent) { return new BodyWidget(parent); });
    registerPropertyPage(PropertyPageKind::Joint, [](QWidget* parent) { return new JointWidget(parent); });
    registerPropertyPage(PropertyPageKind::Group, [](QWidget* parent) { return new GroupWidget(parent); });
    registerPropertyPage(PropertyPageKind::GroupState, [](QWidget* parent) { return new GroupStateWidget(parent); });
    registerPropertyPage(PropertyPageKind::Mimic, [](QWidget* parent) { return new MimicWidget(parent); });
    registerPropertyPage(PropertyPageKind::Measurement, [](QWidget* parent) { return new MeasurementWidget(parent); });
    registerPropertyPage(PropertyPageKind::Calibration, [](QWidget* parent) { return new CalibrationWidget(parent); });
    registerPropertyPage(PropertyPageKind::Link, [](QWidget* parent) { return new LinkWidget(parent); });
}

} // namespace editor
