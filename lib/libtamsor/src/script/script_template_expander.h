#pragma once

#include <boost/json/object.hpp>

#include <QObject>
#include <QString>

#include <chrono>
#include <stdexcept>

class QJSEngine;

namespace tamsor {

// Why a template could not be expanded; the text names no template, the
// caller knows which one it passed.
class ScriptTemplateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Expands script templates: JavaScript programs whose completion value is a
// function returning the text. Templates come from outside (presets of the
// preset service), so the engine has nothing installed but the global
// "parameters" object, each expansion runs under a time limit and its output
// is capped. One expander may expand several templates; globals that one
// defines stay visible to the next, "parameters" is replaced each time.
// Used only on the thread that created it.
class ScriptTemplateExpander : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        std::chrono::milliseconds timeLimit{10000};
        qsizetype maxOutputLength = 64 * 1024 * 1024; // UTF-16 code units
    };

    explicit ScriptTemplateExpander(QObject* parent = nullptr);
    explicit ScriptTemplateExpander(Limits limits, QObject* parent = nullptr);
    ~ScriptTemplateExpander() override;

    // The text the template's function returns for the parameter values (a
    // JSON object keyed by parameter id). Throws ScriptTemplateError when the
    // template does not evaluate, yields no function, throws, runs out of time
    // or returns too much.
    QString expand(const QString& script, const boost::json::object& parameters);

private:
    QJSEngine* engine_;
    Limits limits_;
};

} // namespace tamsor
