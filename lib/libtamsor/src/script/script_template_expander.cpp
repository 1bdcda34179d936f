/*
 * Runs a JavaScript template in an embedded engine and returns the text its function produces. The
 * parameters become a global object, the script is evaluated, and the resulting function is called
 * and its result turned into text, all while a second thread waits to interrupt the engine at the
 * time limit. Once that thread has ended, the interrupt is cleared and the outcome is judged in a
 * fixed order, from timeout to output length.
 */
#include "script/script_template_expander.h"

#include "log/log.h"

#include <boost/json/value.hpp>

#include <QJSEngine>
#include <QJSValue>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamsor {

namespace {

// Copies the JSON tree recursively into engine values, so a script that changes "parameters" does
// not touch the caller's object. Strings are passed with their length, which keeps embedded zero
// characters.
QJSValue toScriptValue(QJSEngine& engine, const boost::json::value& value)
{
    switch (value.kind()) {
    case boost::json::kind::object: {
        QJSValue object = engine.newObject();
        for (const boost::json::key_value_pair& member : value.get_object())
            object.setProperty(QString::fromUtf8(member.key().data(), static_cast<qsizetype>(member.key().size())),
                               toScriptValue(engine, member.value()));
        return object;
    }
    case boost::json::kind::array: {
        const boost::json::array& array = value.get_array();
        QJSValue result = engine.newArray(static_cast<uint>(array.size()));
        for (std::size_t i = 0; i < array.size(); ++i)
            result.setProperty(static_cast<quint32>(i), toScriptValue(engine, array[i]));
        return result;
    }
    case boost::json::kind::string:
        return QJSValue(
            QString::fromUtf8(value.get_string().data(), static_cast<qsizetype>(value.get_string().size())));
    case boost::json::kind::bool_:
        return QJSValue(value.get_bool());
    // For example, 3000000000 reaches the script as -1294967296.
    case boost::json::kind::int64:
        // Script numbers from integers keep the low 32 bits, as the preset files expect.
        return QJSValue(static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get_int64()))));
    // The low 32 bits stay unsigned here: 18446744073709551615 becomes 4294967295, not -1.
    case boost::json::kind::uint64:
        return QJSValue(static_cast<uint>(static_cast<std::uint32_t>(value.get_uint64())));
    case boost::json::kind::double_:
        return QJSValue(value.get_double());
    // JSON null becomes undefined, so a strict comparison with null is false in the script.
    case boost::json::kind::null:
        break;
    }
    return QJSValue(QJSValue::UndefinedValue);
}

// Interrupts the engine when the scope outlives the limit.
class Watchdog
{
public:
    Watchdog(QJSEngine& engine, std::chrono::milliseconds limit)
        : thread_([this, &engine, limit] {
              std::unique_lock lock(mutex_);
              // The predicate keeps a spurious wake-up from ending the wait, and a run that
              // finishes right at the limit does not count as late.
              if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  engine.setInterrupted(true);
              }
          })
    {}
    // Also covers leaving the scope by an exception; destroying a thread that is still joinable
    // would end the program.
    ~Watchdog() { stop(); }

    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            // Setting the flag under the mutex keeps the thread from missing the notification
            // between its test and its sleep. The lock is released before the join, because the
            // waiting thread needs it to wake up.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::atomic<bool> fired_ = false;
    // Declared last because members are initialised in order: the thread uses the mutex, the
    // condition and the flags as soon as it starts.
    std::thread thread_;
};

} // namespace

ScriptTemplateExpander::ScriptTemplateExpander(QObject* parent) : ScriptTemplateExpander(Limits{}, parent) {}

ScriptTemplateExpander::ScriptTemplateExpander(Limits limits, QObject* parent)
    : QObject(parent), engine_(new QJSEngine(this)), limits_(limits)
{
    // No extension is installed: a template sees the language's own objects
    // and "parameters", nothing that reaches files, the network or the program.
}

ScriptTemplateExpander::~ScriptTemplateExpander() = default;

QString ScriptTemplateExpander::expand(const QString& script, const boost::json::object& parameters)
{
    engine_->globalObject().setProperty(QStringLiteral("parameters"),
                                        toScriptValue(*engine_, boost::json::value(parameters)));

    QJSValue result;
    QString output;
    bool callable = false;
    bool threw = false;
    bool timedOut = false;
    {
        Watchdog watchdog(*engine_, limits_.timeLimit);
        // Lines count from 1, which is the numbering the error text below reports.
        result = engine_->evaluate(script, QString(), 1);
        if (!result.isError() && result.isCallable()) {
            callable = true;
            result = result.call();
            // A function that returns an Error object counts as failed, just like one that throws.
            threw = result.isError() || engine_->hasError();
            if (engine_->hasError())
                result = engine_->catchError();
            if (!threw)
                output = result.toString(); // may run the value's own toString, so still watched
        }
        // Joins the thread, so the answer of fired() is final when it is read.
        watchdog.stop();
        timedOut = watchdog.fired();
    }
    // Has to follow the join, or the watchdog could set the flag again. Left set, it would stop
    // the next expansion too.
    engine_->setInterrupted(false);

    // Tested first, since an interrupted script also leaves an error behind and would otherwise be
    // reported as a failure of its own.
    if (timedOut)
        throw ScriptTemplateError("The template did not finish within " + std::to_string(limits_.timeLimit.count())
                                  + " ms");
    // After a call the result holds the call's outcome, so callable tells an evaluation error from
    // a failed function.
    if (result.isError() && !callable) {
        const std::string text = result.toString().toStdString();
        const int line = result.property(QStringLiteral("lineNumber")).toInt();
        TAMSOR_LOG(debug) << "Error evaluating javascript from template: " << text << " on line: " << line;
        throw ScriptTemplateError("Error evaluating javascript from template: " + text
                                  + " on line: " + std::to_string(line));
    }
    if (!callable)
        throw ScriptTemplateError("The template does not evaluate to a function");
    if (threw)
        throw ScriptTemplateError("The template's function failed: " + result.toString().toStdString());
    // Output of exactly the maximum length passes.
    if (output.size() > limits_.maxOutputLength)
        throw ScriptTemplateError("The template's output is longer than " + std::to_string(limits_.maxOutputLength)
                                  + " characters");
    return output;
}

} // namespace tamsor

#include "moc_script_template_expander.cpp"
