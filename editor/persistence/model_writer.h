#pragma once

#include "model/model_properties.h"

#include <string>

namespace editor {

namespace urdf {
class Model;
class World;
} // namespace urdf

// Aliases of joints and groups the world no longer has are dropped; with no
// world nothing is.
void removeStaleAliases(tamsor::ModelProperties& properties, const urdf::World* world);

// Writes one copy of a model record as "model.json" for one save.
class ModelPropertiesWriter
{
public:
    explicit ModelPropertiesWriter(tamsor::ModelProperties properties) : properties_(std::move(properties)) {}
    // True when the file was written; otherwise error() says why.
    bool write(const std::string& path);
    const std::string& error() const { return error_; }

private:
    tamsor::ModelProperties properties_;
    std::string error_;
};

// Writes the record without its stale aliases; the record itself is not
// changed. False with the reason in error when the file was not written.
bool saveModelProperties(const std::string& path, const tamsor::ModelProperties& properties, const urdf::World* world,
                         std::string& error);
bool saveModelProperties(const std::string& path, const urdf::Model& model, const urdf::World* world,
                         std::string& error);

} // namespace editor
