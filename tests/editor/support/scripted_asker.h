#pragma once

#include "document/asker.h"

#include <QStringList>

#include <memory>

namespace editor::testing {

// Installed for its lifetime: records every question and answers from a
// fixed reply; file choices answer fileName.
class ScriptedAsker : public Asker
{
public:
    struct Log
    {
        QStringList questions;
        QStringList warnings;
        bool reply = false;
        QString fileName;
    };

    static Log& install(std::unique_ptr<Asker>& previous)
    {
        auto asker = std::make_unique<ScriptedAsker>();
        Log& log = asker->log_;
        previous = setAsker(std::move(asker));
        return log;
    }

    bool question(const QString& title, const QString& text) override
    {
        log_.questions << title + ": " + text;
        return log_.reply;
    }
    void warning(const QString& title, const QString& text) override { log_.warnings << title + ": " + text; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return log_.fileName; }

private:
    Log log_;
};

// Puts the scripted asker in place and the previous one back afterwards.
class ScriptedAnswers
{
public:
    ScriptedAnswers() : log(ScriptedAsker::install(previous_)) {}
    ~ScriptedAnswers() { setAsker(std::move(previous_)); }
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

private:
    std::unique_ptr<Asker> previous_;

public:
    ScriptedAsker::Log& log;
};

} // namespace editor::testing
