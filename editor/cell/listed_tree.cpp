/*
 * Walks the element tree both ways: up the parents to the nearest joint, and down through the
 * children that a given set lists.
 */
#include "cell/listed_tree.h"

#include "cell/joint.h"

namespace editor::urdf {

Joint* enclosingJoint(Element* element)
{
    for (Element* current = element; current; current = current->parent()) {
        if (current->type() == ElementType::Joint)
            return static_cast<Joint*>(current);
    }
    return nullptr;
}

std::vector<Element*> collectListedSubtree(Element* root, const std::unordered_set<const Element*>& listed)
{
    std::vector<Element*> result;
    // Children are pushed first to last, so they are popped last to first.
    std::vector<Element*> stack{root};
    while (!stack.empty()) {
        Element* element = stack.back();
        stack.pop_back();
        result.push_back(element);
        // An unlisted child is skipped with its whole subtree, even if listed elements lie below
        // it; the root itself need not be listed.
        for (Element* child : element->children()) {
            if (listed.count(child) != 0)
                stack.push_back(child);
        }
    }
    return result;
}

} // namespace editor::urdf
