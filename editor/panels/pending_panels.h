#pragma once

#include "document/document_panel.h"

#include <QToolBar>
#include <QWidget>

namespace editor {

// Holds the place of a panel whose content comes later (the preset library,
// the collision checker), so that its dock exists under its fixed name and
// stored layouts keep their place for it. Shows nothing.
class PendingPanel : public QWidget, public DocumentPanel
{
    Q_OBJECT

public:
    explicit PendingPanel(QWidget* parent = nullptr);

    void setDocument(Document* document) override { document_ = document; }
    Document* document() const { return document_; }

private:
    Document* document_ = nullptr;
};

// The same for a toolbar (the problems toolbar): empty until its actions come.
class PendingToolbar : public QToolBar, public DocumentPanel
{
    Q_OBJECT

public:
    explicit PendingToolbar(const QString& title, QWidget* parent = nullptr);

    void setDocument(Document* document) override { document_ = document; }
    Document* document() const { return document_; }

private:
    Document* document_ = nullptr;
};

} // namespace editor
