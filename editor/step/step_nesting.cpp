// How deep the CAD library's transfer of a parsed STEP file will recurse (see CADReader::nestingDepth).

#include "step/cad_reader.h"

#include <Interface_InterfaceModel.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Curve.hxx>
#include <StepGeom_GeometricRepresentationItem.hxx>
#include <StepGeom_Surface.hxx>
#include <StepRepr_CharacterizedDefinition.hxx>
#include <StepRepr_MappedItem.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_RepresentationMap.hxx>
#include <StepRepr_RepresentedDefinition.hxx>
#include <StepRepr_ShapeAspect.hxx>
#include <StepRepr_ShapeRepresentationRelationship.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_GeometricSet.hxx>
#include <StepShape_GeometricSetSelect.hxx>
#include <StepShape_HArray1OfGeometricSetSelect.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <StepRepr_HArray1OfRepresentationItem.hxx>
#include <XSControl_WorkSession.hxx>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace editor {

namespace {

// The calls from one entity's transfer to another's that the transfer makes, by entity number: a
// level of nesting (an assembly holding a component, a representation holding a mapped item, a
// product's representation related to another, a geometric set holding another) weighs 1, a step
// within a level (an occurrence to its component's product, a product to its representation)
// weighs 0.
class TransferCalls
{
public:
    explicit TransferCalls(const Handle(Interface_InterfaceModel) & model) : model_(model) {}

    // The entity's number; 0 for a null one or one the model does not hold.
    int number(const Handle(Standard_Transient) & entity) const { return entity.IsNull() ? 0 : model_->Number(entity); }

    void add(int from, int to, std::uint8_t weight)
    {
        if (from > 0 && to > 0)
            edges_.push_back({from, to, weight});
    }

    // The longest chain of weighted calls; bound + 1 once it is past `bound`, or when a call would
    // come back to an entity whose transfer has not ended, on which the transfer recurses for ever.
    int longest(int bound)
    {
        const auto count = static_cast<std::size_t>(model_->NbEntities()) + 1;
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.from < b.from; });
        std::vector<std::size_t> first(count + 1, edges_.size());
        for (std::size_t e = edges_.size(); e-- > 0;)
            first[static_cast<std::size_t>(edges_[e].from)] = e;
        for (std::size_t v = count; v-- > 0;)
            first[v] = std::min(first[v], first[v + 1]);

        constexpr int unknown = -1;
        constexpr int open = -2;
        std::vector<int> depth(count, unknown);
        std::vector<std::pair<std::size_t, std::size_t>> path;
        int deepest = 0;
        for (const Edge& start : edges_) {
            const auto from = static_cast<std::size_t>(start.from);
            if (depth[from] != unknown)
                continue;
            depth[from] = open;
            path.emplace_back(from, first[from]);
            // Depth-first with a stack of its own, each entity's depth once its callees have theirs.
            while (!path.empty()) {
                auto& [entity, next] = path.back();
                if (next < first[entity + 1]) {
                    const auto callee = static_cast<std::size_t>(edges_[next++].to);
                    if (depth[callee] == open)
                        return bound + 1;
                    if (depth[callee] == unknown) {
                        depth[callee] = open;
                        path.emplace_back(callee, first[callee]);
                    }
                    continue;
                }
                int own = 0;
                for (std::size_t e = first[entity]; e < first[entity + 1]; ++e)
                    own = std::max(own, depth[static_cast<std::size_t>(edges_[e].to)] + edges_[e].weight);
                depth[entity] = own;
                deepest = std::max(deepest, own);
                if (deepest > bound)
                    return bound + 1;
                path.pop_back();
            }
        }
        return deepest;
    }

private:
    struct Edge
    {
        int from;
        int to;
        std::uint8_t weight;
    };

    Handle(Interface_InterfaceModel) model_;
    std::vector<Edge> edges_;
};

// The product a property definition describes: its own, or the one of the shape aspect it names.
Handle(StepBasic_ProductDefinition) describedProduct(const Handle(StepRepr_PropertyDefinition) & property)
{
    if (property.IsNull())
        return {};
    const auto shape = Handle(StepRepr_ProductDefinitionShape)::DownCast(property);
    if (!shape.IsNull() && !shape->Definition().ProductDefinition().IsNull())
        return shape->Definition().ProductDefinition();
    const Handle(StepRepr_ShapeAspect) aspect = property->Definition().ShapeAspect();
    if (aspect.IsNull() || aspect->OfShape().IsNull())
        return {};
    return aspect->OfShape()->Definition().ProductDefinition();
}

// The entity numbers that relate to a representation, sorted by it.
using ByRepresentation = std::vector<std::pair<int, int>>;

void sortByRepresentation(ByRepresentation& pairs)
{
    std::sort(pairs.begin(), pairs.end());
}

template <typename Visit>
void forRepresentation(const ByRepresentation& pairs, int representation, const Visit& visit)
{
    for (auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(representation, 0));
         it != pairs.end() && it->first == representation; ++it)
        visit(it->second);
}

bool ownedBy(const ByRepresentation& owners, int representation, int product)
{
    bool found = false;
    forRepresentation(owners, representation, [&](int owner) { found = found || owner == product; });
    return found;
}

} // namespace

int CADReader::nestingDepth(STEPControl_Reader& reader, int bound)
{
    const Handle(Interface_InterfaceModel) model = reader.WS()->Model();
    if (model.IsNull())
        return 0;
    TransferCalls calls(model);
    // The products whose shape definitions use each representation, and the relationships that
    // name each one.
    ByRepresentation owners;
    ByRepresentation relationships;
    std::vector<Handle(StepShape_ContextDependentShapeRepresentation)> placements;
    std::vector<Handle(StepRepr_ShapeRepresentationRelationship)> plainRelationships;

    const int count = model->NbEntities();
    for (int i = 1; i <= count; ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        // An assembly's product transfers each occurrence of a component in it.
        if (const auto usage = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(entity); !usage.IsNull()) {
            calls.add(calls.number(usage->RelatingProductDefinition()), i, 1);
        } else if (const auto definition = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(entity);
                   !definition.IsNull()) {
            // A product transfers the representations of its shape.
            const int product = calls.number(describedProduct(definition->Definition().PropertyDefinition()));
            const auto shape = Handle(StepShape_ShapeRepresentation)::DownCast(definition->UsedRepresentation());
            const int representation = calls.number(shape);
            calls.add(product, representation, 0);
            if (product > 0 && representation > 0)
                owners.emplace_back(representation, product);
        } else if (const auto relationship = Handle(StepRepr_ShapeRepresentationRelationship)::DownCast(entity);
                   !relationship.IsNull()) {
            for (const Handle(StepRepr_Representation) & side : {relationship->Rep1(), relationship->Rep2()}) {
                const int representation = calls.number(Handle(StepShape_ShapeRepresentation)::DownCast(side));
                calls.add(i, representation, 0);
                if (representation > 0)
                    relationships.emplace_back(representation, i);
            }
            if (relationship->DynamicType() == STANDARD_TYPE(StepRepr_ShapeRepresentationRelationship))
                plainRelationships.push_back(relationship);
        } else if (const auto placement = Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(entity);
                   !placement.IsNull()) {
            calls.add(i, calls.number(placement->RepresentationRelation()), 0);
            placements.push_back(placement);
        } else if (const auto shape = Handle(StepShape_ShapeRepresentation)::DownCast(entity); !shape.IsNull()) {
            // A representation transfers its items: mapped items and geometric sets nest.
            const Handle(StepRepr_HArray1OfRepresentationItem) items = shape->Items();
            for (int k = items.IsNull() ? 1 : items->Lower(); !items.IsNull() && k <= items->Upper(); ++k) {
                const Handle(StepRepr_RepresentationItem)& item = items->Value(k);
                if (!Handle(StepRepr_MappedItem)::DownCast(item).IsNull())
                    calls.add(i, calls.number(item), 1);
                else if (!Handle(StepShape_GeometricSet)::DownCast(item).IsNull())
                    calls.add(i, calls.number(item), 0);
            }
        } else if (const auto mapped = Handle(StepRepr_MappedItem)::DownCast(entity); !mapped.IsNull()) {
            const Handle(StepRepr_RepresentationMap) source = mapped->MappingSource();
            if (!source.IsNull())
                calls.add(i,
                          calls.number(Handle(StepShape_ShapeRepresentation)::DownCast(source->MappedRepresentation())),
                          0);
        } else if (const auto set = Handle(StepShape_GeometricSet)::DownCast(entity); !set.IsNull()) {
            // Elements that are neither curves, points nor surfaces are transferred as shapes.
            const Handle(StepShape_HArray1OfGeometricSetSelect) elements = set->Elements();
            for (int k = elements.IsNull() ? 1 : elements->Lower(); !elements.IsNull() && k <= elements->Upper(); ++k) {
                const Handle(Standard_Transient) element = elements->Value(k).Value();
                if (!element.IsNull() && element->IsKind(STANDARD_TYPE(StepGeom_GeometricRepresentationItem))
                    && !element->IsKind(STANDARD_TYPE(StepGeom_Curve))
                    && !element->IsKind(STANDARD_TYPE(StepGeom_CartesianPoint))
                    && !element->IsKind(STANDARD_TYPE(StepGeom_Surface)))
                    calls.add(i, calls.number(element), 1);
            }
        }
    }
    sortByRepresentation(owners);
    sortByRepresentation(relationships);

    // An occurrence transfers the product whose representation its placement relates as the
    // component's (the second one when the relation runs opposite to the occurrence), and the
    // relationships of that representation when that gives nothing.
    for (const Handle(StepShape_ContextDependentShapeRepresentation) & placement : placements) {
        const Handle(StepRepr_ShapeRepresentationRelationship) relation = placement->RepresentationRelation();
        const Handle(StepRepr_ProductDefinitionShape) shape = placement->RepresentedProductRelation();
        if (relation.IsNull() || shape.IsNull())
            continue;
        const auto usage =
            Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(shape->Definition().ProductDefinitionRelationship());
        const int occurrence = calls.number(usage);
        if (occurrence == 0)
            continue;
        const int first = calls.number(relation->Rep1());
        const int second = calls.number(relation->Rep2());
        const bool reversed = ownedBy(owners, first, calls.number(usage->RelatingProductDefinition()))
                              && ownedBy(owners, second, calls.number(usage->RelatedProductDefinition()));
        const int component = reversed ? second : first;
        forRepresentation(owners, component, [&](int product) { calls.add(occurrence, product, 0); });
        forRepresentation(relationships, component, [&](int related) { calls.add(occurrence, related, 0); });
    }
    // A product transfers, beside its own representation, the ones plain relationships relate to it.
    for (const Handle(StepRepr_ShapeRepresentationRelationship) & relationship : plainRelationships) {
        const int number = calls.number(relationship);
        for (const Handle(StepRepr_Representation) & side : {relationship->Rep1(), relationship->Rep2()})
            forRepresentation(owners, calls.number(side), [&](int product) { calls.add(product, number, 1); });
    }
    return calls.longest(bound);
}

} // namespace editor
