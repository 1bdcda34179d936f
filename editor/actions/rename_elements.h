#pragma once

#include "cell/element.h"

#include <QList>

#include <string>
#include <utility>
#include <vector>

namespace editor {

class Document;

// A current document whose selection holds an element.
bool canRenameElements();
// Offers the selection (groups standing for what they encompass) in the bulk
// rename dialog and applies the accepted names in one undo step.
void renameElements();

// The elements a rename of the selection covers: the selected elements and
// what selected groups encompass, without groups and kinds that carry no
// unique name, each once, in no particular order.
std::vector<urdf::Element*> renameCandidates(const QList<urdf::Element*>& selection);

// Renames every element of the list in one undo macro "Rename URDF Elements",
// also those whose name stays. Listed elements may exchange names: those that
// hold a name another listed element is to get, and those waiting for such a
// name, first move to temporary names. A name the world refuses leaves that
// element as it was.
void applyNewNames(Document& document, const std::vector<std::pair<urdf::Element*, std::string>>& names);

} // namespace editor
