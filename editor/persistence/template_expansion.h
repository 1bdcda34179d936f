#pragma once

#include "script/script_template_expander.h"

#include <boost/json/object.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace editor {

// Where templates run: a helper process of their own with a memory cap and a
// hard deadline, since a template can crash the script engine, hold it in one
// builtin call past any interruption, or take all memory.
struct TemplateSandbox
{
    // The helper program. Empty: "tamsor_template_worker" next to the running
    // program, else the one this build made.
    std::string program;
    // Memory the helper may take, in bytes.
    std::size_t memoryLimit = std::size_t(1) << 30;
    // Set by another thread to stop the expansion (the helper is stopped).
    std::shared_ptr<const std::atomic_bool> cancelled;
};

// Expands the script templates of an unpacked parametric preset: every file
// below directory whose name ends in ".js" is run with the parameter values
// and its text written, replacing any file there, to the same path without
// ".js"; the template itself stays. Every regular file must be readable.
// One expander serves the whole directory, in the sandbox's helper; each
// template gets the limits' time (and a little for the helper to start) before
// the helper is stopped. A template that fails, runs out of time or memory,
// crashes the helper, or whose result cannot be written fails the load with
// editor::urdf::ProjectLoadError naming the template; so does a cancellation.
void expandTemplates(const std::string& directory, const boost::json::object& parameterValues,
                     tamsor::ScriptTemplateExpander::Limits limits = {}, const TemplateSandbox& sandbox = {});

} // namespace editor
