#pragma once

#include "document/document_panel.h"

#include <QDialog>
#include <QMetaObject>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QTableWidget;

namespace rm {
class CollisionChecker;
struct CollisionResult;
} // namespace rm

namespace tamsor {
class LedWidget;
}

namespace editor {

class Document;

namespace urdf {
class Link;
}

// The "Collision Checker" panel: while "Enabled" is ticked, checks the
// document's robot state after every change and shows whether it is valid
// (joint limits and state validators) and whether any two links collide. The
// colliding pairs are listed in a small window, each with a button that
// disables collisions between the two links.
class CollisionWidget : public QWidget, public DocumentPanel
{
    Q_OBJECT

public:
    // The colliding link pairs of the last check.
    class CollidingDialog : public QDialog
    {
    public:
        explicit CollidingDialog(CollisionWidget* panel);

        void setResult(const rm::CollisionResult& result);
        QTableWidget* table() const { return table_; }

    private:
        CollisionWidget* panel_;
        QTableWidget* table_;
    };

    explicit CollisionWidget(QWidget* parent = nullptr);
    ~CollisionWidget() override;

    void setDocument(Document* document) override;
    Document* document() const { return document_; }

    // Whether the user's preference allows links joined by fixed joints to
    // touch; asked at every check. The application sets it once.
    static void setFixedPairsPreference(std::function<bool()> preference);

    tamsor::LedWidget* validLight() const { return validLight_; }
    tamsor::LedWidget* collidingLight() const { return collidingLight_; }
    QCheckBox* enabledBox() const { return enabled_; }
    QLabel* validLabel() const { return validLabel_; }
    QLabel* collidingLabel() const { return collidingLabel_; }
    CollidingDialog* collidingDialog() const { return dialog_; }
    QDialog* validityDialog() const { return validityDialog_; }

    // Why the document's robot state is invalid, one line for each joint
    // outside its limits and each validator that rejects the state or cannot
    // be evaluated; empty for a valid state or without a document.
    QStringList invalidReasons() const;
    // Checks run since the panel was made.
    int checksRun() const { return checksRun_; }

public slots:
    void documentWorldChanged();
    void documentStateChanged();
    void enableToggled(bool on);

private:
    void ensureChecker();
    // Runs the check a burst of state changes asked for.
    void runScheduledCheck();
    void check();
    void showValidity();
    void disablePair(urdf::Link* a, urdf::Link* b);

    Document* document_ = nullptr;
    tamsor::LedWidget* validLight_;
    tamsor::LedWidget* collidingLight_;
    QCheckBox* enabled_;
    QLabel* validLabel_;
    QLabel* collidingLabel_;
    CollidingDialog* dialog_;
    QDialog* validityDialog_;
    QListWidget* validityList_;
    std::unique_ptr<rm::CollisionChecker> checker_;
    bool checkScheduled_ = false;
    int checksRun_ = 0;
    QList<QMetaObject::Connection> documentConnections_;
};

} // namespace editor
