#pragma once

// What the benchmarks of the editor's 3D view share: the look at the drawing arrays of a mesh
// presentation for their answer checks, and a view shown at a given size.

#include "viewer/mesh/mesh_prs_builder.h"

#include <AIS_InteractiveObject.hxx>
#include <MeshVS_Mesh.hxx>

#include <QCoreApplication>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rw::bench {

// False, saying so, without an X display to draw on.
inline bool displayGiven()
{
    if (std::getenv("DISPLAY") != nullptr)
        return true;
    std::fprintf(stderr, "needs an X display (run under xvfb-run)\n");
    return false;
}

// The arrays a mesh presentation's drawing builder holds; null for anything else, or before its
// first build.
inline std::shared_ptr<const tamsor::MeshArrays>
arraysOf(const opencascade::handle<AIS_InteractiveObject>& presentation)
{
    const auto mesh = opencascade::handle<MeshVS_Mesh>::DownCast(presentation);
    if (mesh.IsNull())
        return {};
    for (int i = 1; i <= mesh->GetBuildersCount(); ++i) {
        const auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(mesh->GetBuilder(i));
        if (!builder.IsNull() && builder->arrays())
            return builder->arrays();
    }
    return {};
}

// The triangles the arrays draw.
inline std::uint64_t triangleCount(const tamsor::MeshArrays& arrays)
{
    std::uint64_t count = 0;
    for (const auto& triangles : arrays.triangles) {
        if (!triangles.IsNull())
            count +=
                std::uint64_t(triangles->EdgeNumber() > 0 ? triangles->EdgeNumber() : triangles->VertexNumber()) / 3;
    }
    return count;
}

// Shows the host of a view once ready() says the view is (initialised), sized so that the view
// itself, inside the host's layout margins, gets the size.
template <typename Ready>
void showWithViewSize(QWidget& host, const QWidget& view, int width, int height, Ready ready)
{
    host.resize(width, height);
    host.show();
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QSize margins = host.size() - view.size();
    host.resize(width + margins.width(), height + margins.height());
}

} // namespace rw::bench
