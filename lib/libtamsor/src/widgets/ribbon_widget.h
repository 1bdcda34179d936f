#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace tamsor {

class RibbonActionGroup;

// One titled group of a ribbon: a row of large buttons (icon above text) with a
// thin line at its right end. A button follows its action's visibility, and a
// group whose buttons are all hidden hides itself, so that a ribbon never shows
// a title over nothing.
class RibbonGroup : public QWidget
{
    Q_OBJECT

public:
    explicit RibbonGroup(const QString& title, QWidget* parent = nullptr);

    QToolButton* addAction(QAction* action);
    // At least 72 by 72 pixels, 32 pixel icon, text under the icon, appended to the row.
    void addButton(QToolButton* button);
    RibbonActionGroup* addActionGroup();

    QString title() const;
    QFrame* separator() const { return separator_; }
    QLabel* titleLabel() const { return title_; }
    // The row's buttons and action groups, left to right.
    QList<QWidget*> rowWidgets() const;

private:
    void updateVisibility();

    QFrame* separator_;
    QHBoxLayout* buttons_;
    QLabel* title_;
};

// A column of small buttons (icon beside text) inside a group, packed to the top.
class RibbonActionGroup : public QWidget
{
    Q_OBJECT

public:
    explicit RibbonActionGroup(QWidget* parent = nullptr);

    QToolButton* addAction(QAction* action);
    // 16 pixel icon, text beside the icon, below the buttons added before.
    void addButton(QToolButton* button);
    // The column's buttons, top to bottom.
    QList<QToolButton*> buttons() const;

private:
    QVBoxLayout* column_;
};

// A row of groups packed to the left.
class RibbonWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RibbonWidget(QWidget* parent = nullptr);

    RibbonGroup* addGroup(const QString& title);
    // The groups, left to right.
    QList<RibbonGroup*> groups() const;

private:
    QHBoxLayout* groups_;
};

// Several ribbons as the pages of a tab widget whose selected tab merges with its page.
class StackedRibbonWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StackedRibbonWidget(QWidget* parent = nullptr);

    RibbonWidget* addRibbon(const QString& title, const QIcon& icon = QIcon());
    int currentIndex() const;
    void setCurrentIndex(int index);
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

} // namespace tamsor
