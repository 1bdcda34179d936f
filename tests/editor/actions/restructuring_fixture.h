#pragma once

// The document fixture as the current document, with helpers for bodies of
// any shape and a text of the whole tree to compare before and after undo.

#include "editor/document/document_fixture.h"
#include "editor/cell/description_worlds.h"

#include "actions/current_document.h"

#include "cell/tree_queries.h"

#include "rm/geometry/mesh.h"
#include "rm/model/body.h"

#include <boost/uuid/uuid_io.hpp>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

namespace editor::testing {

class CurrentDocumentTest : public DocumentTest
{
protected:
    CurrentDocumentTest() { setCurrentDocument(document.get()); }
    ~CurrentDocumentTest() override { setCurrentDocument(nullptr); }

    static urdf::Body* addShapeBody(urdf::Link* link, std::unique_ptr<rm::Shape> shape,
                                    std::int32_t kind = urdf::Body::Visual,
                                    const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
    {
        return add<urdf::Body>(link, kind, std::make_unique<rm::Body>(std::move(shape), origin));
    }

    // In exactly this order: the document keeps a former current element first.
    void select(const QList<tamsor::ProjectItem*>& items)
    {
        document->viewState().setSelection({});
        document->viewState().setSelection(items);
    }
};

// At (x, y, z), turned by angleZ about z.
inline Eigen::Isometry3d pose(double x, double y, double z, double angleZ = 0.0)
{
    return Eigen::Translation3d(x, y, z) * Eigen::AngleAxisd(angleZ, Eigen::Vector3d::UnitZ());
}

inline const rm::Mesh* meshOf(const urdf::Body* body)
{
    return dynamic_cast<const rm::Mesh*>(body->shape());
}

inline std::unique_ptr<rm::Mesh> meshFrom(rm::SubMesh subMesh)
{
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(std::move(subMesh));
    return mesh;
}

// One line per element, depth first: kind, name, UUID and for bodies what
// makes their geometry (kind, shape, size, origin, own colour).
inline std::string treeText(const urdf::Element* element, int depth = 0)
{
    std::ostringstream text;
    text << std::setprecision(9) << std::string(static_cast<std::size_t>(2 * depth), ' ') << element->type() << ' '
         << element->name() << ' ' << element->uuid();
    if (const auto* body = dynamic_cast<const urdf::Body*>(element)) {
        text << " kind " << body->kind() << " shape " << (body->shape() ? body->shape()->type() : -1);
        if (const rm::Mesh* mesh = meshOf(body))
            text << " triangles " << mesh->triangleCount() << " parts " << mesh->subMeshes.size();
        text << " at " << body->origin().matrix().reshaped().transpose() << " colour " << body->hasColor();
    }
    text << '\n';
    for (const urdf::Element* child : element->children())
        text << treeText(child, depth + 1);
    return text.str();
}

// The Panda from the test data, in millimetres, with its visual meshes.
class PandaDocumentTest : public ::testing::Test
{
protected:
    PandaDocumentTest()
    {
        rw::test::qtApplication();
        auto project = emptyProject();
        project->setWorld(
            urdf::testing::loadWorld(urdf::testing::pandaUrdf, urdf::testing::pandaSrdf,
                                     urdf::testing::descriptionOptions(rm::UrdfConventions::Ros, 1000.0, true)));
        document = std::make_unique<Document>(std::move(project));
        world = document->project()->world();
        setCurrentDocument(document.get());
    }
    ~PandaDocumentTest() override { setCurrentDocument(nullptr); }

    urdf::Link* link(const std::string& name) const { return urdf::findLinkByName(world, name); }

    std::unique_ptr<Document> document;
    urdf::World* world = nullptr;
};

} // namespace editor::testing
