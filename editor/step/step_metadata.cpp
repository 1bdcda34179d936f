/*
 * Collects what a transferred STEP file says about its shapes beyond their geometry: colours,
 * names and the placements of components. The three reading methods walk the styles or entities of
 * a reader's session, ask the transfer process which shape came from an entity, and store the
 * value under that shape in a map the caller supplies. The transfer must have run before them,
 * since an entity without a result gives no shape to store under. The helper functions ahead of
 * them check chains of references before library routines follow them, so one incomplete entity
 * costs its own entry and not the whole file. The last two methods look shapes up in the reader's
 * own maps and supply a default for those not found.
 */
#include "step/cad_reader.h"

#include "cell/mesh_resources.h"
#include "occ/geometry_conversion.h"

#include <QStringList>

#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_HGraph.hxx>
#include <Precision.hxx>
#include <Quantity_Color.hxx>
#include <STEPConstruct.hxx>
#include <STEPConstruct_Assembly.hxx>
#include <STEPConstruct_Styles.hxx>
#include <STEPControl_ActorRead.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_CartesianTransformationOperator3d.hxx>
#include <StepGeom_Direction.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_ShapeRepresentationRelationshipWithTransformation.hxx>
#include <StepRepr_Transformation.hxx>
#include <StepRepr_AssemblyComponentUsage.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_RepresentationItem.hxx>
#include <StepRepr_ShapeRepresentationRelationship.hxx>
#include <StepRepr_SpecifiedHigherUsageOccurrence.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <StepVisual_Colour.hxx>
#include <StepVisual_FillAreaStyle.hxx>
#include <StepVisual_FillAreaStyleColour.hxx>
#include <StepVisual_FillStyleSelect.hxx>
#include <StepVisual_PreDefinedColour.hxx>
#include <StepVisual_PreDefinedItem.hxx>
#include <StepVisual_PresentationStyleAssignment.hxx>
#include <StepVisual_PresentationStyleByContext.hxx>
#include <StepVisual_PresentationStyleSelect.hxx>
#include <StepVisual_StyledItem.hxx>
#include <StepVisual_SurfaceSideStyle.hxx>
#include <StepVisual_SurfaceStyleElementSelect.hxx>
#include <StepVisual_SurfaceStyleFillArea.hxx>
#include <StepVisual_SurfaceStyleUsage.hxx>
#include <TCollection_HAsciiString.hxx>
#include <TransferBRep.hxx>
#include <Transfer_Binder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp.hxx>

#include <cmath>
#include <optional>

namespace editor {

namespace {

// UsefullLength leaves out trailing blanks, so a text of nothing but spaces counts as absent here.
bool isUseful(const Handle(TCollection_HAsciiString) & text)
{
    return !text.IsNull() && text->UsefullLength() > 0;
}

// A null text and an empty one both come out empty; a caller that has to tell them apart tests for
// null first, as productName does with the id.
std::string toStd(const Handle(TCollection_HAsciiString) & text)
{
    return text.IsNull() ? std::string() : std::string(text->ToCString());
}

// The product's name when useful, else its id when present (possibly empty); nothing when neither.
std::optional<std::string> productName(const Handle(StepBasic_ProductDefinition) & definition)
{
    // The product is two references away, through the formation, and each of them may be missing
    // in the file.
    if (definition.IsNull() || definition->Formation().IsNull())
        return std::nullopt;
    const Handle(StepBasic_Product) product = definition->Formation()->OfProduct();
    if (product.IsNull())
        return std::nullopt;
    if (isUseful(product->Name()))
        return toStd(product->Name());
    // An id that is present but empty is still an answer. For an occurrence, entityName then
    // returns that empty string and does not go on to the occurrence's own texts; only nullopt
    // sends it there.
    if (!product->Id().IsNull())
        return toStd(product->Id());
    return std::nullopt;
}

TopoDS_Shape shapeOf(const Handle(Transfer_TransientProcess) & process, const Handle(Standard_Transient) & entity)
{
    // An entity the transfer did not reach has no binder, and one it failed on may have a binder
    // without a result. Both give a null shape, which the callers test for.
    const Handle(Transfer_Binder) binder = process->Find(entity);
    if (binder.IsNull() || !binder->HasResult())
        return TopoDS_Shape();
    return TransferBRep::ShapeResult(binder);
}

// The library's colour, placement and assembly routines follow every reference of the entities
// they are given without looking at it first, and a file that is missing some of them ("$" for a
// required one, or one the parser could not resolve) would crash them. The checks below look at
// exactly what those routines reach before any of them is called.

// STEPConstruct_Styles::GetColors: the style's assignments, their surface styles with their
// element lists and fill styles, and each fill colour entry.
bool colouredStyleIsComplete(const Handle(StepVisual_StyledItem) & style)
{
    // The library's lists count from 1, here and in the nested loops.
    for (int j = 1; j <= style->NbStyles(); ++j) {
        const Handle(StepVisual_PresentationStyleAssignment) assignment = style->StylesValue(j);
        // An assignment without its list is passed over and leaves the style acceptable, whereas a
        // surface usage without its side style, below, makes the whole style incomplete.
        if (assignment.IsNull() || assignment->Styles().IsNull())
            continue;
        for (int k = 1; k <= assignment->NbStyles(); ++k) {
            const Handle(StepVisual_SurfaceStyleUsage) usage = assignment->StylesValue(k).SurfaceStyleUsage();
            // An assignment may hold other kinds of style, for curves or points say; the select
            // then gives null for the surface usage and there is nothing to check.
            if (usage.IsNull())
                continue;
            const Handle(StepVisual_SurfaceSideStyle) side = usage->Style();
            if (side.IsNull() || side->Styles().IsNull())
                return false;
            for (int l = 1; l <= side->NbStyles(); ++l) {
                const Handle(StepVisual_SurfaceStyleFillArea) fill = side->StylesValue(l).SurfaceStyleFillArea();
                // An element without a fill area carries no fill colour to follow, so it does not
                // count against the style. Once there is a fill area, its list and every entry in
                // it must be present.
                if (fill.IsNull() || fill->FillArea().IsNull())
                    continue;
                const Handle(StepVisual_FillAreaStyle) area = fill->FillArea();
                if (area->FillStyles().IsNull())
                    return false;
                for (int m = 1; m <= area->NbFillStyles(); ++m)
                    if (area->FillStylesValue(m).FillAreaStyleColour().IsNull())
                        return false;
            }
        }
    }
    return true;
}

// STEPConstruct_Styles::DecodeColor: a pre-defined colour's item and its name.
bool decodable(const Handle(StepVisual_Colour) & colour)
{
    // A colour that is not pre-defined passes, having no item to look at. So does a null one,
    // because the cast gives null for it too; readColours tests for null before calling this.
    const auto predefined = Handle(StepVisual_PreDefinedColour)::DownCast(colour);
    return predefined.IsNull()
           || (!predefined->GetPreDefinedItem().IsNull() && !predefined->GetPreDefinedItem()->Name().IsNull());
}

// StepToGeom makes a point only of exactly three coordinates, and a caller of the library takes
// the null it gives for any other as a point.
bool isPoint(const Handle(StepGeom_CartesianPoint) & point)
{
    if (point.IsNull() || point->NbCoordinates() != 3)
        return false;
    // NaN and infinity are refused here, before they can spread into a transformation.
    for (int i = 1; i <= 3; ++i)
        if (!std::isfinite(point->CoordinatesValue(i)))
            return false;
    return true;
}

// Gives the unit vector of a usable direction: ratios (0, 0, 2) become (0, 0, 1). Anything else,
// whether null, not three-dimensional, not finite or of no length, gives nullopt, so callers need
// a single test.
std::optional<Eigen::Vector3d> directionOf(const Handle(StepGeom_Direction) & direction)
{
    if (direction.IsNull() || direction->DirectionRatios().IsNull() || direction->NbDirectionRatios() != 3)
        return std::nullopt;
    const Eigen::Vector3d value(direction->DirectionRatiosValue(1), direction->DirectionRatiosValue(2),
                                direction->DirectionRatiosValue(3));
    // A vector this short has no direction to speak of, and normalizing it would divide by almost
    // zero.
    if (!value.allFinite() || value.norm() <= gp::Resolution())
        return std::nullopt;
    return value.normalized();
}

// What an entity handed to the library lacks, for the warning that names it.
struct Incomplete
{
    // Takes a plain pointer so that handles to different entity types can be passed through get().
    // The handle member shares ownership, so the entity lives as long as this record.
    Incomplete(const Standard_Transient* entity, const QString& problem) : entity(entity), problem(problem) {}

    Handle(Standard_Transient) entity;
    // Already translated; readPlacements puts it in parentheses after the entity's number.
    QString problem;
};

// An axis placement whole: its location, and the axis and reference direction it claims to have,
// which must not be parallel (the library's axes would throw).
std::optional<Incomplete> incompletePlacement(const Handle(StepGeom_Axis2Placement3d) & placement)
{
    // The placement itself must not be null; incompleteTransformation makes sure of that before
    // calling.
    if (!isPoint(placement->Location()))
        return Incomplete{placement.get(), CADReader::tr("a placement without a usable location")};
    std::optional<Eigen::Vector3d> axis;
    // An axis is optional, so one that is left out is fine; one that is claimed but unusable is
    // not. The assignment inside the condition keeps the direction for the parallel test further
    // down.
    if (placement->HasAxis() && !(axis = directionOf(placement->Axis())))
        return Incomplete{placement.get(), CADReader::tr("a placement without a usable axis")};
    std::optional<Eigen::Vector3d> reference;
    if (placement->HasRefDirection() && !(reference = directionOf(placement->RefDirection())))
        return Incomplete{placement.get(), CADReader::tr("a placement without a usable reference direction")};
    // Both vectors have unit length, so the length of their cross product is the sine of the angle
    // between them. It is zero for opposite directions as well: an axis (0, 0, 1) with a reference
    // (0, 0, -3) is refused. With only one of the two given there is nothing to compare.
    if (axis && reference && axis->cross(*reference).norm() <= Precision::Angular())
        return Incomplete{placement.get(),
                          CADReader::tr("a placement whose axis and reference direction are parallel")};
    return std::nullopt;
}

// STEPControl_ActorRead::ComputeSRRWT: both representations, and the transformation's operator
// or its two axis placements, each whole.
std::optional<Incomplete> incompleteTransformation(const Handle(StepRepr_ShapeRepresentationRelationship) & relation)
{
    const auto withTransformation =
        Handle(StepRepr_ShapeRepresentationRelationshipWithTransformation)::DownCast(relation);
    if (withTransformation.IsNull())
        return std::nullopt; // the routine reaches nothing of it
    if (relation->Rep1().IsNull() || relation->Rep2().IsNull())
        return Incomplete{relation.get(), CADReader::tr("a placement relation without its two representations")};
    const StepRepr_Transformation transformation = withTransformation->TransformationOperator();
    // The operator is a choice between two kinds. The cartesian one is tried first and settles the
    // matter when it is there; the pair of axis placements is looked at otherwise.
    const auto cartesian = Handle(StepGeom_CartesianTransformationOperator3d)::DownCast(transformation.Value());
    if (!cartesian.IsNull()) {
        // The origin is required, while each axis is tested only if the operator claims to have
        // it.
        if (!isPoint(cartesian->LocalOrigin()) || (cartesian->HasAxis1() && !directionOf(cartesian->Axis1()))
            || (cartesian->HasAxis2() && !directionOf(cartesian->Axis2()))
            || (cartesian->HasAxis3() && !directionOf(cartesian->Axis3())))
            return Incomplete{cartesian.get(), CADReader::tr("a transformation without a usable origin or axes")};
        return std::nullopt;
    }
    const Handle(StepRepr_ItemDefinedTransformation) items = transformation.ItemDefinedTransformation();
    // Neither kind of operator is present, so no part of one can be incomplete.
    if (items.IsNull())
        return std::nullopt;
    const auto origin = Handle(StepGeom_Axis2Placement3d)::DownCast(items->TransformItem1());
    const auto target = Handle(StepGeom_Axis2Placement3d)::DownCast(items->TransformItem2());
    // Either missing makes the routine give up by itself.
    if (origin.IsNull() || target.IsNull())
        return std::nullopt;
    // With both placements at fault, the warning names the first.
    if (std::optional<Incomplete> incomplete = incompletePlacement(origin))
        return incomplete;
    return incompletePlacement(target);
}

// STEPConstruct_Assembly::CheckSRRReversesNAUO: the relation, the represented product relation and
// the product definition of every shape definition that uses one of the two representations.
bool reversalIsCheckable(const Interface_Graph& graph,
                         const Handle(StepShape_ContextDependentShapeRepresentation) & representation)
{
    const Handle(StepRepr_ShapeRepresentationRelationship) relation = representation->RepresentationRelation();
    // A null relation ends the check here, which also lets readPlacements use the relation
    // afterwards without testing it again.
    if (relation.IsNull() || representation->RepresentedProductRelation().IsNull())
        return false;
    for (const Handle(StepRepr_Representation) & used : {relation->Rep1(), relation->Rep2()}) {
        // A missing representation has no users to look through, so this check lets it pass.
        // incompleteTransformation is the one that refuses it, when the relation carries a
        // transformation.
        if (used.IsNull())
            continue;
        // Sharings goes against the direction of the references: it lists the entities that point
        // to this representation, among them the shape definitions that use it.
        for (Interface_EntityIterator it = graph.Sharings(used); it.More(); it.Next()) {
            const auto definition = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(it.Value());
            // The type is compared exactly, so a derived shape definition is not examined. Of
            // those that match and really use this representation, a single one without its
            // property definition is enough to refuse.
            if (!definition.IsNull()
                && definition->DynamicType() == STANDARD_TYPE(StepShape_ShapeDefinitionRepresentation)
                && definition->UsedRepresentation() == used && definition->Definition().PropertyDefinition().IsNull())
                return false;
        }
    }
    return true;
}

} // namespace

// Stores one RGBA value for each shape a style applies to. The result is false when the session
// has no styles to load; a style that cannot be used is skipped and does not change the result.
bool CADReader::readColours(STEPControl_Reader& reader, Colours& colours)
{
    const Handle(XSControl_WorkSession) session = reader.WS();
    STEPConstruct_Styles styles(session);
    if (!styles.LoadStyles())
        return false;
    const Handle(Transfer_TransientProcess) process = session->TransferReader()->TransientProcess();
    for (int i = 1; i <= styles.NbStyles(); ++i) {
        const Handle(StepVisual_StyledItem) style = styles.Style(i);
        // This has to come before GetColors, which follows the references the check looks at.
        if (style.IsNull() || !colouredStyleIsComplete(style))
            continue;
        Handle(StepVisual_Colour) surface;
        Handle(StepVisual_Colour) boundary;
        Handle(StepVisual_Colour) curve;
        Handle(StepVisual_Colour) rendering;
        double transparency = 1.0;
        bool component = false;
        if (!styles.GetColors(style, surface, boundary, curve, rendering, transparency, component))
            continue;
        // Exactly 1.0 is also the initial value, and it is taken to mean that no transparency was
        // given. The alpha below is the complement: 1.0 becomes 0.0 and gives an opaque 1.0, while
        // 0.25 gives an alpha of 0.75.
        if (transparency == 1.0)
            transparency = 0.0;

        // A style can colour the shape of its own item and, for a component style, the shape of
        // one occurrence in an assembly. Both receive the same value.
        std::vector<TopoDS_Shape> targets;
        if (!style->Item().IsNull())
            targets.push_back(STEPConstruct::FindShape(styles.TransientProcess(), style->Item()));
        bool dropped = false;
        if (component) {
            const Handle(StepShape_ShapeRepresentation) representation = styledShapeRepresentation(style);
            if (!representation.IsNull()) {
                // The way from the style to the occurrence runs through its context:
                // representation, the shape definition using it, the product definition shape, and
                // the usage relation that one describes. A link that is missing or of another type
                // moves on to the next user.
                for (Interface_EntityIterator it = session->HGraph()->Graph().Sharings(representation); it.More();
                     it.Next()) {
                    const auto definition = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(it.Value());
                    if (definition.IsNull())
                        continue;
                    const auto shapeDefinition = Handle(StepRepr_ProductDefinitionShape)::DownCast(
                        definition->Definition().PropertyDefinition());
                    if (shapeDefinition.IsNull())
                        continue;
                    const auto usage = Handle(StepRepr_AssemblyComponentUsage)::DownCast(
                        shapeDefinition->Definition().ProductDefinitionRelationship());
                    if (usage.IsNull())
                        continue;
                    if (usage->IsKind(STANDARD_TYPE(StepRepr_SpecifiedHigherUsageOccurrence))) {
                        // Drops the whole style, including the target already found through its
                        // item, because the test after the loop skips the insertion.
                        dropped = true;
                        break;
                    }
                    if (usage->IsKind(STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence))) {
                        const TopoDS_Shape instance = shapeOf(process, usage);
                        // An occurrence without a transferred shape does not end the search; the
                        // first one that has a shape does.
                        if (!instance.IsNull()) {
                            targets.push_back(instance);
                            break;
                        }
                    }
                }
            }
        }
        // The rendering colour is not counted, so a style that has nothing else is skipped.
        if (dropped || (surface.IsNull() && boundary.IsNull() && curve.IsNull()))
            continue;
        Quantity_Color colour;
        // The order matters because a later colour replaces an earlier one: with a red surface and
        // a blue curve, both decodable, the shape is stored as blue.
        for (const Handle(StepVisual_Colour) & decoded : {surface, boundary, curve}) {
            if (decoded.IsNull() || !decodable(decoded))
                continue;
            // The library throws on a component it will not take (a negative one): such a colour
            // cannot be decoded, and the one before it stays, as for any other.
            Quantity_Color candidate = colour;
            try {
                STEPConstruct_Styles::DecodeColor(decoded, candidate);
                colour = candidate;
            } catch (const Standard_Failure&) {}
        }
        const Eigen::Vector4d value(colour.Red(), colour.Green(), colour.Blue(), 1.0 - transparency);
        for (const TopoDS_Shape& target : targets)
            colours.insert(target, value);
    }
    return true;
}

// Gives the first shape representation that one of the style's by-context assignments names, or
// null when there is none. Contexts that name something else are passed over.
Handle(StepShape_ShapeRepresentation) CADReader::styledShapeRepresentation(const Handle(StepVisual_StyledItem) & style)
{
    for (int i = 1; i <= style->NbStyles(); ++i) {
        const auto byContext = Handle(StepVisual_PresentationStyleByContext)::DownCast(style->StylesValue(i));
        if (byContext.IsNull())
            continue;
        const auto representation =
            Handle(StepShape_ShapeRepresentation)::DownCast(byContext->StyleContext().Representation());
        if (!representation.IsNull())
            return representation;
    }
    return {};
}

// Gives the name under which an entity's shape is to be known, or an empty string for none. Types
// are compared exactly, so an entity of a class derived from one of the three falls through to the
// empty string.
std::string CADReader::entityName(const Handle(XSControl_WorkSession) & session,
                                  const Handle(Standard_Transient) & entity)
{
    if (entity.IsNull())
        return {};
    const Handle(Standard_Type) type = entity->DynamicType();
    if (type == STANDARD_TYPE(StepRepr_RepresentationItem))
        return toStd(Handle(StepRepr_RepresentationItem)::DownCast(entity)->Name());
    if (type == STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence)) {
        const auto occurrence = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity);
        // The related definition is the component that is placed, as opposed to the assembly it is
        // placed in, so an occurrence takes its part's name.
        if (const auto name = productName(occurrence->RelatedProductDefinition()))
            return *name;
        // Without a product to ask, the name is sought in the relationship that a product
        // definition shape pointing to this occurrence describes.
        for (Interface_EntityIterator it = session->Graph().Sharings(entity); it.More(); it.Next()) {
            const auto shape = Handle(StepRepr_ProductDefinitionShape)::DownCast(it.Value());
            if (shape.IsNull())
                continue;
            const Handle(StepBasic_ProductDefinitionRelationship) relationship =
                shape->Definition().ProductDefinitionRelationship();
            if (relationship.IsNull())
                continue;
            // The first useful text wins, description before name. The id comes last and is taken
            // even if blank, which ends the search.
            if (relationship->HasDescription() && isUseful(relationship->Description()))
                return toStd(relationship->Description());
            if (isUseful(relationship->Name()))
                return toStd(relationship->Name());
            if (!relationship->Id().IsNull())
                return toStd(relationship->Id());
        }
        return {};
    }
    if (type == STANDARD_TYPE(StepBasic_ProductDefinition))
        return productName(Handle(StepBasic_ProductDefinition)::DownCast(entity)).value_or(std::string());
    return {};
}

// Goes through every entity of the model and stores the names of those that gave a shape. The
// result is true in all cases.
bool CADReader::readNames(STEPControl_Reader& reader, Names& names, int& progressTotal)
{
    const Handle(XSControl_WorkSession) session = reader.WS();
    const Handle(Interface_InterfaceModel) model = session->Model();
    const Handle(Transfer_TransientProcess) process = session->TransferReader()->TransientProcess();
    for (int i = 1; i <= model->NbEntities(); ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        const std::string name = entityName(session, entity);
        // An empty name is not stored, so that shapeName finds nothing for such a shape and makes
        // up a name instead.
        if (name.empty())
            continue;
        const TopoDS_Shape shape = TransferBRep::ShapeResult(process, entity);
        if (shape.IsNull())
            continue;
        // Grows by one for each name stored, which also counts a second entity that leads to the
        // same shape.
        ++progressTotal;
        names.insert(shape, name);
    }
    return true;
}

// Stores where each component sits, under the shape of its occurrence. An entity the checks or the
// library refuse is described in passedOver when the caller gave a list; a null list means the
// caller does not want to know.
void CADReader::readPlacements(STEPControl_Reader& reader, Placements& placements, QStringList* passedOver)
{
    const Handle(XSControl_WorkSession) session = reader.WS();
    const Handle(Transfer_TransientProcess) process = session->TransferReader()->TransientProcess();
    const Handle(Interface_InterfaceModel) model = session->Model();
    const auto stepModel = Handle(StepData_StepModel)::DownCast(model);
    const auto passOver = [&](const Incomplete& incomplete) {
        if (!passedOver)
            return;
        // IdentLabel is the number written after "#" in the file, which a user can search for.
        // Number is just the position in the model and serves when the model is not a STEP one. An
        // entry reads, for instance, "#120 (a placement without a usable axis)".
        const int label =
            stepModel.IsNull() ? model->Number(incomplete.entity) : stepModel->IdentLabel(incomplete.entity);
        passedOver->append(QStringLiteral("#%1 (%2)").arg(label).arg(incomplete.problem));
    };
    // Translations come out in the unit of the transferred shapes, the reader's default.
    const Handle(STEPControl_ActorRead) actor = new STEPControl_ActorRead();
    for (int i = 1; i <= model->NbEntities(); ++i) {
        const auto representation = Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(model->Value(i));
        // Most kinds of entity fail this cast; that is no defect, so they are skipped without a
        // warning.
        if (representation.IsNull())
            continue;
        // An entity whose references are missing gives no placement; the scan goes on.
        if (!reversalIsCheckable(process->Graph(), representation)) {
            passOver({representation.get(), tr("a component placement without its references")});
            continue;
        }
        const Handle(StepRepr_ShapeRepresentationRelationship) relation = representation->RepresentationRelation();
        // Has to precede ComputeSRRWT, which follows these references without testing them. The
        // entity reported is the innermost one at fault, not the component placement that led to
        // it.
        if (const std::optional<Incomplete> incomplete = incompleteTransformation(relation)) {
            passOver(*incomplete);
            continue;
        }
        gp_Trsf transform;
        bool reverses = false;
        try {
            reverses = STEPConstruct_Assembly::CheckSRRReversesNAUO(process->Graph(), representation);
            // False means the relation yields no transformation. That is not an error, and the
            // component goes without an entry, which shapePlacement later answers with the
            // identity.
            if (!actor->ComputeSRRWT(relation, process, transform))
                continue;
        } catch (const Standard_Failure& failure) {
            // Values the checks cannot foresee (axes the library finds degenerate) throw.
            passOver({relation.get(), QString::fromUtf8(failure.GetMessageString())});
            continue;
        }
        const Handle(StepRepr_ProductDefinitionShape) productShape = representation->RepresentedProductRelation();
        if (productShape.IsNull())
            continue;
        // An unusable entity is passed over; the scan goes on.
        const Handle(StepBasic_ProductDefinitionRelationship) relationship =
            productShape->Definition().ProductDefinitionRelationship();
        if (relationship.IsNull())
            continue;
        // The key is the shape made for the usage relation and not the part's own shape, since one
        // part may be placed several times.
        const TopoDS_Shape shape = shapeOf(process, relationship);
        if (shape.IsNull())
            continue;
        gp_Trsf placement = transform;
        // The relation may list its two representations in the opposite order to the assembly's,
        // and its transformation then leads from the assembly to the component. A shift of (0, 0,
        // 5) is stored as (0, 0, -5) in that case.
        if (reverses)
            placement.Invert();
        placements.insert(shape, tamsor::fromTrsf(placement));
    }
}

// The made-up name is not remembered, so two calls for the same unnamed shape can give different
// names; a caller that needs a stable one has to keep the first.
std::string CADReader::shapeName(const TopoDS_Shape& shape) const
{
    if (const std::string* name = shapeNames_.find(shape))
        return *name;
    return "part_" + urdf::randomId(4);
}

// A shape without a recorded placement stays where its geometry puts it. The caller cannot tell
// this from a recorded identity.
Eigen::Isometry3d CADReader::shapePlacement(const TopoDS_Shape& shape) const
{
    if (const Eigen::Isometry3d* placement = shapePlacements_.find(shape))
        return *placement;
    return Eigen::Isometry3d::Identity();
}

} // namespace editor
