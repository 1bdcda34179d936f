#pragma once

// Writing a changed description back into a file that a person wrote: only
// what changed between two documents of the writers reaches the file, and
// everything else in it (comments, element order, indentation, line ends and
// the text of numbers) stays byte for byte.

#include <stdexcept>
#include <string>
#include <vector>

namespace editor {

// A text that is no XML document the merge can follow.
class DescriptionMergeError : public std::runtime_error
{
public:
    explicit DescriptionMergeError(const std::string& message) : std::runtime_error(message) {}
};

struct DescriptionMerge
{
    std::string text;
    // The elements of the source that could not take their change in place
    // and were written whole from current, outermost first, each as a path
    // such as "robot > joint 'j1' > limit".
    std::vector<std::string> rewritten;
};

// Carries the differences from baseline to current into source, where
// baseline is what the writers made of the world read from source and current
// what they make of it now. Elements are told apart by kind and identity (the
// name; the two links of a collision pair, the ends of a chain, the name and
// group of a group state), else by their place among the siblings of their
// kind. A changed attribute gets the new text (of several numbers, only the
// changed ones), an element that went takes its own lines with it (and a
// blank line that set it apart), and one that came is placed after the last
// of its kind, in the source's spelling: its indentation, line ends, quotes,
// close of empty elements, one line where the source writes its kind so, and
// a blank line before it where those set its kind apart. Where the source
// says a thing in another form than the writers (so that the change has no
// place in it), the nearest enclosing element that has a counterpart is
// written whole from current. Equal baseline and current give source
// unchanged. Throws DescriptionMergeError.
DescriptionMerge mergeDescription(const std::string& source, const std::string& baseline, const std::string& current);

} // namespace editor
