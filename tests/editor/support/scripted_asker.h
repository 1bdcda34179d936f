#pragma once

#include "document/asker.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace editor::testing {

// Installed for its lifetime: records every question and answers from a
// fixed reply; file choices answer fileName; dialogs are handed to dialog
// (cancelled when there is none).
class ScriptedAsker : public Asker
{
public:
    struct Log
    {
        QStringList questions;
        QStringList warnings;
        bool reply = false;
        QString fileName;
        QStringList fileQuestions; // title, start folder and filter
        QStringList dialogs;       // window titles
        std::function<bool(QDialog&)> dialog;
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
    QString saveFileName(const QString& title, const QString& directory, const QString& filter) override
    {
        log_.fileQuestions << title + " | " + directory + " | " + filter;
        return log_.fileName;
    }
    bool runDialog(QDialog& dialog) override
    {
        log_.dialogs << dialog.windowTitle();
        return log_.dialog && log_.dialog(dialog);
    }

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
