#pragma once

#include <QList>

#include <vector>

namespace editor {

class Document;

namespace urdf {
class Element;
}

// What the document's resolver list needs of a move resolver (one per main
// window, registered with every document the window shows).
class MoveResolver
{
public:
    virtual ~MoveResolver() = default;

    virtual void setDocument(Document* document) = 0;
    virtual void setRow(int row) = 0;
    virtual void setRetainAll(bool retainAll) = 0;
    virtual bool canMove(urdf::Element* element, urdf::Element* target) const = 0;
    // Runs the move of one element and the group clean-up after it; true when it moved.
    virtual bool removeFromGroups(urdf::Element* element, urdf::Element* target) = 0;
};

// The move resolvers of one document; not owned.
class ResolverList
{
public:
    explicit ResolverList(Document* document);
    // Leaves no registered resolver pointing at the dying document.
    ~ResolverList();

    ResolverList(const ResolverList&) = delete;
    ResolverList& operator=(const ResolverList&) = delete;

    void add(MoveResolver* resolver);
    // True when every registered resolver can move the pair (also for none),
    // never for an element onto itself.
    bool canMove(urdf::Element* element, urdf::Element* target) const;
    bool moveOne(urdf::Element* element, urdf::Element* target, int row);
    // One undo macro "Move Elements"; a negative row appends. True when any element moved.
    bool move(QList<urdf::Element*> elements, urdf::Element* target, int row, bool askRetain);

    const std::vector<MoveResolver*>& resolvers() const { return resolvers_; }

private:
    std::vector<MoveResolver*> resolvers_;
    Document* document_;
};

} // namespace editor
