// The STEP import helper's side (see CADReader::serveImports). A file of its own, built outside
// the layer's batches: only the helper program takes it in, and with it the defaults that the
// helper side of rm/util/helper_process.h gives a helper program.

#include "step/cad_reader.h"
#include "step/step_transfer.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_bytes.h"
#include "rm/model/body.h"
#include "rm/util/byte_stream.h"
#include "rm/util/helper_process.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor {

using namespace steptransfer;

namespace {

// Runs the work on a thread of its own with a stack of the size, and gives its result; on the
// calling thread when no such thread can be made.
int onLargeStack(std::size_t stackSize, const std::function<int()>& work)
{
    struct Call
    {
        const std::function<int()>* work;
        int result;
    } call{&work, 1};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    const int started = ::pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* call = static_cast<Call*>(data);
            call->result = (*call->work)();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return work();
    ::pthread_join(thread, nullptr);
    return call.result;
}

} // namespace

int CADReader::serveImports(int argc, char** argv)
{
    // The CAD library's transfer walks a file's assemblies by recursion, a frame or two per level,
    // and overflows a main thread's stack at some 4,000 levels: the requests are served on a
    // thread with room for many times the depth the reader takes (maximumNestingDepth), so that
    // a deeper file ends with the reader's message. Its pages are only taken as they are used.
    return onLargeStack(std::size_t(64) << 20, [argc, argv] { return serveRequests(argc, argv); });
}

int CADReader::serveRequests(int argc, char** argv)
{
    return rm::serveHelperRequests(argc, argv, [](std::string_view request, rm::HelperReplies& replies) {
        rm::ByteReader in(request);
        if (in.value<std::uint32_t>() != stepRequestMagic || in.value<std::uint32_t>() != stepProtocolVersion)
            throw std::runtime_error("the STEP import helper does not understand the request");
        const std::string directory = in.text();
        const QString path = QString::fromStdString(in.text());
        Options options;
        options.files = {path};
        options.filter = in.value<std::uint8_t>() != 0;
        options.filterMinimumSize = in.value<double>();
        options.boundsEnabled = false;
        options.group = false;
        options.isolate = false;
        // Relative names resolve as in the caller's process.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            throw std::runtime_error("the STEP import helper could not enter " + directory);

        CADReader reader(options);
        reader.progressCount_ = in.value<std::int32_t>();
        reader.progressTotal_ = in.value<std::int32_t>();
        reader.rootLink_ = std::make_unique<urdf::Link>("Imported");
        const auto tell = [&replies](const std::vector<char>& bytes) { replies.interim(viewOf(bytes)); };
        connect(
            &reader, &CADReader::progressChanged, &reader,
            [&](double value) {
                std::vector<char> bytes;
                rm::ByteWriter progress(bytes);
                progress.value(News::Progress);
                progress.value(value);
                tell(bytes);
            },
            Qt::DirectConnection);
        connect(
            &reader, &CADReader::progressMessage, &reader,
            [&](const QString& text) { tell(news(News::Message, text.toStdString())); }, Qt::DirectConnection);
        // A file that failed, or that the parser could read only in part, may leave the CAD library's
        // state unsound for the next file: this helper takes no other request.
        bool unsound = false;
        connect(
            &reader, &CADReader::failed, &reader,
            [&](const QString& text) {
                unsound = true;
                tell(news(News::Failure, text.toStdString()));
            },
            Qt::DirectConnection);
        connect(
            &reader, &CADReader::warned, &reader,
            [&](const QString& text) {
                unsound = true;
                tell(news(News::Warning, text.toStdString()));
            },
            Qt::DirectConnection);

        // The meshing of the parts reports no progress: the caller hears that the helper is alive,
        // a few times a second at most, lest a long meshing look like a hang.
        std::mutex told;
        auto lastTold = std::chrono::steady_clock::now();
        reader.partMeshed_ = [&] {
            const std::lock_guard lock(told);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastTold < std::chrono::milliseconds(200))
                return;
            lastTold = now;
            tell(news(News::Alive, {}));
        };

        const bool read = reader.readFileHere(path);
        if (unsound || !read)
            replies.retire();

        rm::ByteWriter result(replies.message());
        result.value<std::uint8_t>(read ? 1 : 0);
        result.value<std::int32_t>(reader.progressCount_);
        result.value<std::int32_t>(reader.progressTotal_);

        // Pre-order, each element after its parent; the count goes first, once it is known.
        std::vector<char>& bytes = replies.attachment();
        rm::ByteWriter tree(bytes);
        tree.value<std::uint64_t>(0);
        std::uint64_t count = 0;
        std::vector<std::pair<const urdf::Element*, std::int64_t>> pending;
        const auto enqueueChildren = [&pending](const urdf::Element& element, std::int64_t index) {
            const std::vector<urdf::Element*> children(element.children().begin(), element.children().end());
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.emplace_back(*it, index);
        };
        enqueueChildren(*reader.rootLink_, -1);
        while (!pending.empty()) {
            const auto [element, parent] = pending.back();
            pending.pop_back();
            if (const auto* joint = dynamic_cast<const urdf::Joint*>(element)) {
                tree.value(Node::Joint);
                tree.value(parent);
                tree.text(joint->name());
                writePose(tree, joint->origin());
            } else if (const auto* link = dynamic_cast<const urdf::Link*>(element)) {
                tree.value(Node::Link);
                tree.value(parent);
                tree.text(link->name());
                const auto box = reader.linkBoxes_.find(const_cast<urdf::Link*>(link));
                tree.value<std::uint8_t>(box != reader.linkBoxes_.end() ? 1 : 0);
                if (box != reader.linkBoxes_.end()) {
                    tree.raw(box->second.min().data(), 3 * sizeof(double));
                    tree.raw(box->second.max().data(), 3 * sizeof(double));
                }
            } else if (const auto* visual = dynamic_cast<const urdf::Body*>(element)) {
                const auto* mesh = dynamic_cast<const rm::Mesh*>(visual->shape());
                if (!mesh)
                    throw std::runtime_error("a part has no mesh");
                tree.value(Node::Body);
                tree.value(parent);
                writePose(tree, visual->record()->origin);
                rm::writeMeshBytes(tree, *mesh);
            } else {
                continue;
            }
            enqueueChildren(*element, static_cast<std::int64_t>(count++));
        }
        std::memcpy(bytes.data(), &count, sizeof(count));
    });
}

} // namespace editor
