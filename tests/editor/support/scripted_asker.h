#pragma once

#include "document/asker.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace editor::testing {

// Installed for its lifetime: records every question (of every kind, in
// order) and answers from the queues, then from the fixed reply; file choices
// answer fileName; dialogs are handed to dialog (cancelled when there is none).
class ScriptedAsker : public Asker
{
public:
    struct Log
    {
        QStringList questions;
        QStringList warnings;
        bool reply = false;
        QString fileName;
        // Answers to the next yes/no questions, before reply.
        std::deque<bool> replies;
        // Answers to the next Yes/Yes to All/No questions; then reply as Yes or No.
        std::deque<Answer> retainReplies;
        // Texts of the buttons to click in the next choices; then the one that
        // closing the box clicks.
        std::deque<QString> choices;
        // The button texts of every choice shown.
        QList<QStringList> offered;
        QStringList fileQuestions; // title, start folder and filter
        // The filter that save choices answer as chosen; empty: the one they showed first, as a
        // dialog whose filter the user left alone does.
        QString chosenFilter;
        // The filter each save choice showed first (empty when it named none).
        QStringList shownFilters;
        // Answers to the next open-file questions, before fileName.
        std::deque<QString> openFileNames;
        // The colour the colour question answers (invalid: cancelled), and the
        // initial colours it was asked with.
        QColor colour;
        QList<QColor> colourQuestions;
        QStringList dialogs; // window titles
        std::function<bool(QDialog&)> dialog;
        // Answers to the next folder choices (empty: cancelled), then cancel;
        // the title and start folder of every folder choice.
        std::deque<QString> directories;
        QStringList directoryQuestions;
        QStringList informations;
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
        if (log_.replies.empty())
            return log_.reply;
        const bool answer = log_.replies.front();
        log_.replies.pop_front();
        return answer;
    }
    Answer questionYesToAll(const QString& title, const QString& text) override
    {
        log_.questions << title + ": " + text;
        if (log_.retainReplies.empty())
            return log_.reply ? Answer::Yes : Answer::No;
        const Answer answer = log_.retainReplies.front();
        log_.retainReplies.pop_front();
        return answer;
    }
    int choose(const QString& title, const QString& text, const QList<Choice>& choices, int) override
    {
        log_.questions << title + ": " + text;
        QStringList texts;
        for (const Choice& choice : choices)
            texts << choice.text;
        log_.offered << texts;
        if (!log_.choices.empty()) {
            const QString wanted = log_.choices.front();
            log_.choices.pop_front();
            if (texts.contains(wanted))
                return static_cast<int>(texts.indexOf(wanted));
        }
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices[i].role == QMessageBox::NoRole || choices[i].role == QMessageBox::RejectRole)
                return static_cast<int>(i);
        }
        return -1;
    }
    void warning(const QString& title, const QString& text) override { log_.warnings << title + ": " + text; }
    QString saveFileName(const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter = nullptr) override
    {
        log_.fileQuestions << title + " | " + directory + " | " + filter;
        log_.shownFilters << (selectedFilter ? *selectedFilter : QString());
        if (selectedFilter && !log_.chosenFilter.isEmpty() && !log_.fileName.isEmpty())
            *selectedFilter = log_.chosenFilter;
        return log_.fileName;
    }
    QString openFileName(const QString& title, const QString& directory, const QString& filter) override
    {
        log_.fileQuestions << title + " | " + directory + " | " + filter;
        if (log_.openFileNames.empty())
            return log_.fileName;
        const QString name = log_.openFileNames.front();
        log_.openFileNames.pop_front();
        return name;
    }
    QColor colour(const QColor& initial, const QString& title) override
    {
        log_.questions << title;
        log_.colourQuestions << initial;
        return log_.colour;
    }
    bool runDialog(QDialog& dialog) override
    {
        log_.dialogs << dialog.windowTitle();
        return log_.dialog && log_.dialog(dialog);
    }

    QString existingDirectory(const QString& title, const QString& directory) override
    {
        log_.directoryQuestions << title + " | " + directory;
        if (log_.directories.empty())
            return {};
        const QString chosen = log_.directories.front();
        log_.directories.pop_front();
        return chosen;
    }
    void information(const QString& title, const QString& text) override { log_.informations << title + ": " + text; }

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
