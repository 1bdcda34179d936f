#pragma once

#include "cell/element.h"

#include <QList>

#include <vector>

namespace editor {

// The items that are elements, in list order.
QList<urdf::Element*> toElements(const QList<tamsor::ProjectItem*>& items);

// The top-most items of the list, each once: an item with a strict ancestor in
// the list drops out. Ordered by tree pre-order (items of different trees keep
// the order in which their roots first appear), so results are reproducible.
QList<tamsor::ProjectItem*> uniqueElements(const QList<tamsor::ProjectItem*>& items);

// The items, each once, in tree pre-order as above.
QList<tamsor::ProjectItem*> sortedByTreeOrder(const QList<tamsor::ProjectItem*>& items);

namespace urdf {

// The listed elements none of whose strict ancestors is listed, each once, in
// tree pre-order.
std::vector<Element*> sortByTreeOrder(const std::vector<Element*>& elements);

} // namespace urdf

} // namespace editor
