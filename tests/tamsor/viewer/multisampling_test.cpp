/*
 * Checks how a multisampling choice becomes a sample count and how a renderer string is judged to
 * be software. The boolean from the second check is the kind of input the first one takes, and the
 * count is either 4 or 0.
 */
#include "viewer/view/multisampling.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

TEST(Multisampling, automaticLeavesItOffOnlyOnASoftwareRenderer)
{
    struct Case
    {
        Multisampling choice;
        bool software;
        int samples;
    };
    // The explicit choices ignore the renderer: On gives 4 samples even in software, Off gives 0
    // even in hardware.
    for (const Case c : {Case{Multisampling::Automatic, false, 4}, Case{Multisampling::Automatic, true, 0},
                         Case{Multisampling::On, true, 4}, Case{Multisampling::On, false, 4},
                         Case{Multisampling::Off, false, 0}, Case{Multisampling::Off, true, 0},
                         // A stored value without a meaning is the automatic choice.
                         Case{Multisampling(7), false, 4}, Case{Multisampling(7), true, 0}})
        EXPECT_EQ(multisamplingSamples(c.choice, c.software), c.samples) << int(c.choice) << " " << c.software;
}

TEST(Multisampling, softwareRenderersAreKnownByTheirRendererStrings)
{
    struct Case
    {
        const char* renderer;
        bool software;
    };
    // A missing name, whether empty or null, counts as hardware, so the function has to accept a
    // null pointer.
    for (const Case c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                         Case{"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false}, Case{"Software Rasterizer", true},
                         Case{"GDI Generic", true}, Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, Case{"", false},
                         Case{nullptr, false}})
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << (c.renderer ? c.renderer : "(null)");
}

} // namespace
} // namespace tamsor
