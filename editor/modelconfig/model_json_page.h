#pragma once

#include <boost/json/object.hpp>

#include <QWidget>

class JsonEditor;
class QLabel;

namespace editor {

namespace urdf {
class World;
}

// The custom properties of the model record (the members of "model.json" the
// reader has no field for) as editable JSON text. Text that is not a JSON
// object is warned about and not taken over.
class ModelJsonPage : public QWidget
{
    Q_OBJECT

public:
    ModelJsonPage(urdf::World* world, QWidget* parent = nullptr);

    // Keeps the object as the loaded one and shows it.
    void setJson(const boost::json::object& json);
    // The text's object when it is one, otherwise the loaded object.
    boost::json::object json() const;

    JsonEditor* editor() const { return json_; }
    QLabel* warning() const { return jsonWarn_; }

public slots:
    void validate();

private:
    JsonEditor* json_;
    QLabel* jsonWarnIcon_;
    QLabel* jsonWarn_;
    boost::json::object loaded_;
};

} // namespace editor
