#pragma once

#include <QFrame>

namespace tamsor {

class ResizingStackedLayout;

// A stack of pages of which one is shown, sized after the page shown rather
// than the largest page, so that its dialog or panel shrinks and grows with it.
class ResizingStackedWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ResizingStackedWidget(QWidget* parent = nullptr);
    ~ResizingStackedWidget() override;

    int addWidget(QWidget* widget);
    int insertWidget(int index, QWidget* widget);
    void removeWidget(QWidget* widget);
    int count() const;
    int currentIndex() const;
    QWidget* currentWidget() const;
    QWidget* widget(int index) const;

signals:
    void currentChanged(int index);

public slots:
    void setCurrentIndex(int idx);
    void setCurrentWidget(QWidget* widget);

private:
    ResizingStackedLayout* stack;
};

} // namespace tamsor
