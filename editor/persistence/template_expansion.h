#pragma once

#include "script/script_template_expander.h"

#include <boost/json/object.hpp>

#include <string>

namespace editor {

// Expands the script templates of an unpacked parametric preset: every file
// below directory whose name ends in ".js" is run with the parameter values
// and its text written, replacing any file there, to the same path without
// ".js"; the template itself stays. Every regular file must be readable.
// One expander serves the whole directory. A template that fails, runs out of
// time or whose result cannot be written fails the load with
// editor::urdf::ProjectLoadError naming the template.
void expandTemplates(const std::string& directory, const boost::json::object& parameterValues,
                     tamsor::ScriptTemplateExpander::Limits limits = {});

} // namespace editor
