#pragma once

#include "cell/element.h"

#include <Eigen/Geometry>

#include <memory>

namespace rm {
class Body;
class Shape;
} // namespace rm

namespace editor::urdf {

// One visual or collision body of its parent link. Under a link the record
// lives in the link's list of its kind and the element keeps only the kind and
// the index; a body without parent owns its record.
class Body : public Element
{
public:
    enum Kind : std::int32_t
    {
        Visual = 1,
        Collision = 2,
    };

    // Stands for the entry at index of the kind's list of the link it will be
    // appended to (world loading).
    Body(std::int32_t kind, std::int32_t index);
    // A detached body owning its record.
    Body(std::int32_t kind, std::unique_ptr<rm::Body> record);
    ~Body() override;

    std::int32_t type() const override { return ElementType::Body; }
    std::int32_t allowedParentTypes() const override { return ElementType::Link; }
    bool setName(const std::string&) override { return false; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
    void parentChanged(Element* oldParent, Element* newParent) override;

    std::int32_t kind() const { return kind_; }
    std::int32_t index() const { return index_; }
    // The record, wherever it lives; null only for a loading body not yet
    // attached. Throws std::out_of_range when an attached body's index lies
    // outside its list.
    rm::Body* record();
    const rm::Body* record() const;

    const Eigen::Isometry3d& origin() const;
    void setOrigin(const Eigen::Isometry3d& origin);
    const rm::Shape* shape() const;
    void setShape(std::unique_ptr<rm::Shape> shape);
    bool hasColor() const;
    Eigen::Vector4d color() const;
    void setMaterial(bool hasColor, const Eigen::Vector4d& color);
    // Moves the record into the other list of the parent link.
    void setKind(std::int32_t kind);

private:
    std::unique_ptr<rm::Body> takeRecord(Element* link);
    void putRecord(Element* link, std::unique_ptr<rm::Body> record);

    std::int32_t kind_;
    std::int32_t index_;
    std::unique_ptr<rm::Body> own_;
};

} // namespace editor::urdf
