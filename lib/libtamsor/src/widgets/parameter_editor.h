#pragma once

#include "script/script_parameters.h"

#include <boost/json/object.hpp>

#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace tamsor {

// The form in which the user chooses the values of a parametric preset: one
// row per parameter, with a widget chosen by the parameter's kind and
// choices. The values are read back as a JSON object keyed by parameter id,
// as the script-template expander takes them.
//
// Ids are meant to be unique. Of two parameters with the same id both rows are
// shown, but only the later row's widget is set and read, and a value is only
// ever applied to a widget of the kind that value needs.
class ParameterEditor : public QWidget
{
    Q_OBJECT

public:
    explicit ParameterEditor(QWidget* parent = nullptr);
    ~ParameterEditor() override;

    // Replaces the whole form and shows the defaults.
    void setParameters(const std::vector<jsp::Parameter>& parameters);
    const std::vector<jsp::Parameter>& parameters() const { return parameters_; }
    // Shows the given values (members named by id), the defaults for the
    // others; a value of the wrong JSON type leaves its widget as it is.
    void setValues(const boost::json::object& values);
    // Members in ascending id order; a combo box without a current item gives null.
    boost::json::object values() const;

signals:
    void changed();

private:
    std::vector<jsp::Parameter> parameters_;
    std::map<std::string, QWidget*> editors;
    // The widget made for each parameter, in list order; of parameters sharing
    // an id only the one whose widget is in `editors` sets it.
    std::vector<QWidget*> rowEditors;
};

} // namespace tamsor
